// English texts of the launcher page; keys with a "." name members of a group.
var en = {
    locale: "en",
    localeName: "English",
    link_support: "Support",
    tellvanLauncher: {
        header: "__product_name__ needs to launch to continue cleaning your computer...",
        big_red_button: "Launch __product_name__",
        modal_warning: "We recommend you launch __product_name__ to continue cleaning your computer",
        modal_launch: "Launch __product_name__",
        modal_quit: "Quit",
        modal_title: "Close __product_name__?",
        admin_rights: "Administrator rights are needed"
    }
};
arrLocalizedStrings.push(en);

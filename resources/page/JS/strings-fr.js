// French texts of the launcher page; keys with a "." name members of a group.
var fr = {
    locale: "fr",
    localeName: "Français",
    link_support: "Soutien technique",
    tellvanLauncher: {
        header: "__product_name__ doit démarrer pour continuer à nettoyer votre ordinateur",
        big_red_button: "Démarre __product_name__",
        modal_warning: "Nous vous recommandons de démarrer __product_name__ pour continuer à nettoyer votre ordinateur",
        modal_launch: "Démarre __product_name__",
        modal_quit: "Quitter",
        modal_title: "Fermer __product_name__ ?",
        admin_rights: "Des droits d'administrateur sont nécessaires"
    }
};
arrLocalizedStrings.push(fr);

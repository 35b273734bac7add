// Behaviour of the launcher page. The head runs this before the body exists: the window,
// hidden until now, gets its title and is shown centred.
external.SetTitle(g_productName);
external.Show(782, 232);

var ESCAPE_KEY = 27;
var SUPPORT_PATH = "/hc/en-us/?utm_source=__app_name__&utm_medium=display" +
    "&utm_campaign=__app_name__-support&utm_content=__app_name__-tellvanlauncher";

// Called by the host when the user closes the window, and on Escape. Both of the
// warning's buttons end the program, so nothing hides it again.
function DisplayCloseModal() {
    $("#closeModal").toggle(true);
}

function Localize(locale) {
    $("#localeSelectorTitle").siblings().remove();
    $.each(arrLocalizedStrings, function (index, table) {
        if (table.locale === locale) {
            $.jsperanto.init(null, { dictionary: table });
        } else {
            $("#divLocale").append(LocaleEntry(table));
        }
    });
    var values = { product_name: g_productName, app_name: g_appName };
    $("[data-i18n]").each(function () {
        $(this).html($.t($(this).attr("data-i18n"), values));
    });
}

function LocaleEntry(table) {
    var link = $("<a href=\"#\"></a>").text(table.localeName).click(function (event) {
        event.preventDefault();
        Localize(table.locale);
    });
    return $("<li></li>").append(link);
}

function SupportAddress() {
    return g_supportSite + SUPPORT_PATH.split("__app_name__").join(g_appName);
}

$(document).ready(function () {
    AddProductIdToHtmlTag();
    OverrideBrandSpecificStrings();
    Localize("en");

    $("#buttonLaunchQuillon, #buttonModalLaunchQuillon").click(function () {
        external.LaunchTellvan();
    });
    $("#buttonDismissModal").click(function () {
        external.Quit();
    });
    $("#linkSupport").click(function (event) {
        event.preventDefault();
        external.SpawnBrowser(SupportAddress());
    });
    $(document).keydown(function (event) {
        if (event.keyCode === ESCAPE_KEY) {
            DisplayCloseModal();
        }
    });
});

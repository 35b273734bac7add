// Behaviour of the launcher page. The head runs this before the body exists: the window,
// hidden until now, gets its title and is shown centred.
external.SetTitle(g_productName);
external.Show(782, 232);
document.documentElement.className += " page-loading"; // no transition until painted (tellvanlauncher.css)

var ESCAPE_KEY = 27;
var TAB_KEY = 9;
var SUPPORT_PATH = "/hc/en-us/?utm_source=__app_name__&utm_medium=display" +
    "&utm_campaign=__app_name__-support&utm_content=__app_name__-tellvanlauncher";

// Focus shows its ring only when the user's last input was a key: the launch button has
// focus from the start, and the warning's first button when a click opened it, without a ring.
// The page is taller than the window (its frame's minimum height): focus never scrolls it.
var g_keyboardInUse = false;
var g_focusBeforeWarning = null;
var g_locale = null;

function FocusFollowingInput(element) {
    if (element) element.focus({ focusVisible: g_keyboardInUse, preventScroll: true });
}

// Called by the host when the user closes the window, and on Escape. It takes the focus while
// it is shown; Escape hides it again and gives the focus back.
function DisplayCloseModal() {
    var warning = $("#closeModal");
    if (warning.is(":visible")) return;
    g_focusBeforeWarning = document.activeElement;
    warning.toggle(true);
    FocusFollowingInput(document.getElementById("buttonModalLaunchQuillon"));
}

function HideCloseModal() {
    $("#closeModal").toggle(false);
    FocusFollowingInput(g_focusBeforeWarning);
    g_focusBeforeWarning = null;
}

// Tab and Shift+Tab go round the elements that can take focus, inside the warning while it is
// shown, and never leave the page for the view around it.
function KeepTabInside(event) {
    var warning = $("#closeModal");
    var scope = warning.is(":visible") ? warning : $(document.body);
    var stops = scope.find("a[href], button").filter(":visible").get();
    if (stops.length === 0) return;
    var at = stops.indexOf(document.activeElement);
    var next = at + (event.shiftKey ? -1 : 1);
    if (at !== -1 && next >= 0 && next < stops.length) return;
    event.preventDefault();
    stops[event.shiftKey ? stops.length - 1 : 0].focus({ preventScroll: true });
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
    // Names for assistive technology: the words as written, not as the style sheets show them.
    $("[data-i18n-label]").each(function () {
        $(this).attr("aria-label", $.t($(this).attr("data-i18n-label"), values));
    });
    $("[data-i18n-alt]").each(function () {
        $(this).attr("alt", $.t($(this).attr("data-i18n-alt"), values));
    });
    document.documentElement.lang = locale;
    if (g_locale !== null && g_locale !== locale) AnnounceLocale();
    g_locale = locale;
}

// The name goes in as an element of its own: engines report a new child of a live region to
// assistive technology, where a changed text alone may go unreported.
function AnnounceLocale() {
    var name = $("<p></p>").attr("lang", document.documentElement.lang).text($.t("localeName"));
    $("#localeAnnouncement").empty().append(name);
}

function LocaleEntry(table) {
    var link = $("<a href=\"#\"></a>").attr("lang", table.locale).text(table.localeName).click(function (event) {
        event.preventDefault();
        Localize(table.locale);
    });
    return $("<li></li>").append(link);
}

// Two animation frames on, the page has been drawn once with its start-up styles (the brand
// colour among them), so lifting the hold then eases nothing in.
function LetTransitionsRunOncePainted() {
    requestAnimationFrame(function () {
        requestAnimationFrame(function () {
            $(document.documentElement).removeClass("page-loading");
        });
    });
}

function SupportAddress() {
    return g_supportSite + SUPPORT_PATH.split("__app_name__").join(g_appName);
}

$(document).ready(function () {
    AddProductIdToHtmlTag();
    OverrideBrandSpecificStrings();
    Localize("en");
    LetTransitionsRunOncePainted();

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
    // Seen before any handler of the page's libraries can stop them.
    document.addEventListener("keydown", function () { g_keyboardInUse = true; }, true);
    document.addEventListener("mousedown", function () { g_keyboardInUse = false; }, true);
    $(document).keydown(function (event) {
        if (event.keyCode === ESCAPE_KEY) {
            if ($("#closeModal").is(":visible")) {
                HideCloseModal();
            } else {
                DisplayCloseModal();
            }
        } else if (event.keyCode === TAB_KEY) {
            KeepTabInside(event);
        }
    });
    FocusFollowingInput(document.getElementById("buttonLaunchQuillon"));
});

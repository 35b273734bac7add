"""What a screen reader learns from the real window: the launcher on Xvfb and openbox, read through a
private AT-SPI bus with pyatspi, as Orca reads it."""
import re
import unittest

from atspi_session import OnXWithAccessibilityBus, descendants, element_id, find
from support.launcher_run import LauncherRun
from support.machine import wait_for

ICON_GLYPH = re.compile("[\ue000-\uf8ff]")  # the icon font's characters lie in the private use area

ENGLISH = {
    "document": "Quillon",
    "link": "Support",
    "menu": "English",
    "button": "Launch Quillon",
    "shield": "Administrator rights are needed",
    "logo": "Quillon",
    "heading": "Quillon needs to launch to continue cleaning your computer...",
}
FRENCH = dict(ENGLISH, link="Soutien technique", menu="Français", button="Démarre Quillon",
              shield="Des droits d'administrateur sont nécessaires",
              heading="Quillon doit démarrer pour continuer à nettoyer votre ordinateur")


class ScreenReader(OnXWithAccessibilityBus, unittest.TestCase):
    def setUp(self):
        self.run_ = LauncherRun()
        self.addCleanup(self.run_.stop)
        self.addCleanup(self.bus.forget_listeners)
        self.run_.start(self.run_.drive.env(DISPLAY=self.x.display, **self.bus.env()))
        self.window = self.x.find_window("Quillon")
        self.app = self.bus.application(self.run_.process.pid)
        self.document = wait_for(lambda: find(self.app, role="document web"), "the page's document")
        wait_for(lambda: find(self.document, role="push button", name="Launch Quillon"), "the page's texts")

    def tree(self):
        """What the reader names in the page, by what it is."""
        d = self.document
        link = find(d, element_id="linkSupport")
        menu = find(d, role="combo box")
        button = find(d, element_id="buttonLaunchQuillon")
        logo = find(d, role="image")
        heading = find(d, role="heading")
        return {
            "document": d.name,
            "link": f"{link.getRoleName()}: {link.name}",
            "menu": menu.name,
            "button": f"{button.getRoleName()}: {button.name}",
            "shield": button.description,
            "logo": logo.name,
            "heading": heading.name,
            "languages": sorted({a.get_object_locale() for a in (link, menu, button, logo, heading)}),
        }

    @staticmethod
    def expected(texts, language):
        return dict(texts, link=f"link: {texts['link']}", button=f"push button: {texts['button']}",
                    languages=[language])

    def test_names_roles_and_languages_in_english(self):
        self.assertEqual(self.tree(), self.expected(ENGLISH, "en"))
        names = [c.name for c in descendants(self.document) if c.name]
        self.assertEqual([n for n in names if ICON_GLYPH.search(n) or n != n.strip() or n.isupper()], [],
                         "names with icon glyphs, blanks around them or in the style sheets' capitals")

    # The reader keeps what it has read of an element's language: this page is read after the change only.
    def test_after_choosing_french_the_names_and_languages_are_french_and_the_change_is_announced(self):
        announced = self.bus.listen("object:children-changed:add")
        self.choose_the_other_language()
        wait_for(lambda: find(self.document, role="push button", name="Démarre Quillon"), "the French texts")
        self.assertEqual(self.tree(), self.expected(FRENCH, "fr"))

        live = find(self.document, element_id="localeAnnouncement")
        self.assertIn("live:polite", live.getAttributes())

        def said():
            self.bus.pump()
            return [e for e in announced if element_id(e.source) == "localeAnnouncement"]
        wait_for(said, "the live region's news")
        news = live.getChildAtIndex(live.childCount - 1)
        self.assertEqual((news.queryText().getText(0, -1), news.get_object_locale()), ("Français", "fr"))

    def choose_the_other_language(self):
        """With the keyboard: back from the launch button to the menu, open it, on to its entry, choose.
        The entry is a link named by the language in its own language."""
        for key in ("shift+Tab", "Return"):
            self.x.press(self.window, key)
        menu = find(self.document, element_id="divLocale")
        entry = wait_for(lambda: find(menu, role="link"), "the language menu's entry")
        self.assertEqual((entry.name, entry.get_object_locale()), ("Français", "fr"))
        for key in ("Tab", "Return"):
            self.x.press(self.window, key)

    def test_the_warning_is_an_alert_dialog_that_takes_the_focus_and_gives_it_back(self):
        focus = self.bus.listen("object:state-changed:focused")
        self.x.press(self.window, "Escape")

        def focused(element):
            def found():
                self.bus.pump()
                return [e for e in focus if e.detail1 == 1 and element_id(e.source) == element]
            return wait_for(found, f"focus on {element}")

        [event] = focused("buttonModalLaunchQuillon")
        self.assertEqual((event.source.getRoleName(), event.source.name), ("push button", "Launch Quillon"))
        warning = find(self.document, element_id="closeModal")
        self.assertEqual((warning.getRoleName(), warning.name, warning.description),
                         ("alert", "Close Quillon?", "We recommend you launch Quillon to continue cleaning your computer"))
        self.assertIn("xml-roles:alertdialog", warning.getAttributes())
        self.assertTrue(self.is_inside(event.source, warning))
        # A modal warning: what lies behind it is not read while it is shown.
        self.assertIsNone(find(self.document, element_id="buttonLaunchQuillon"))
        self.assertEqual([c.name for c in descendants(warning) if c.getRoleName() == "push button"],
                         ["Launch Quillon", "Quit"])

        focus.clear()
        self.x.press(self.window, "Escape")
        focused("buttonLaunchQuillon")
        wait_for(lambda: find(self.document, element_id="closeModal") is None, "the warning gone from the tree")

    @staticmethod
    def is_inside(accessible, ancestor):
        while accessible is not None:
            if accessible == ancestor:
                return True
            accessible = accessible.parent
        return False


if __name__ == "__main__":
    unittest.main()

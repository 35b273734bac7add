// What a test asks the shell, on the session bus (org.gnome.Shell, /org/tellvanlauncher/WindowProbe):
// Windows() the shell's windows as JSON (title, process, frame rectangle and the work area it was
// placed in, what the shell offers for them, whether it shows its "not responding" dialog over
// them); Click(x, y) a press and release of the primary button through a virtual pointer, as a
// person's mouse would; PressKey(name) a key (Clutter's name: Escape) through a virtual keyboard;
// Screenshot(x, y, width, height, path) a PNG of that part of the screen.
/* exported init */
const { Clutter, Gio, GLib, Meta, Shell } = imports.gi;
const Main = imports.ui.main;

const INTERFACE = `
<node>
  <interface name="org.tellvanlauncher.WindowProbe">
    <method name="Windows"><arg type="s" direction="out" name="json"/></method>
    <method name="Click">
      <arg type="i" direction="in" name="x"/>
      <arg type="i" direction="in" name="y"/>
    </method>
    <method name="PressKey"><arg type="s" direction="in" name="name"/></method>
    <method name="Screenshot">
      <arg type="i" direction="in" name="x"/>
      <arg type="i" direction="in" name="y"/>
      <arg type="i" direction="in" name="width"/>
      <arg type="i" direction="in" name="height"/>
      <arg type="s" direction="in" name="path"/>
    </method>
  </interface>
</node>`;

function showsCloseDialog(actor) {
    if (actor.has_style_class_name && actor.has_style_class_name('close-dialog'))
        return true;
    return actor.get_children().some(showsCloseDialog);
}

class WindowProbe {
    Windows() {
        return JSON.stringify(global.get_window_actors().map(actor => {
            const window = actor.get_meta_window();
            const frame = window.get_frame_rect();
            const area = window.get_work_area_current_monitor();
            return {
                title: window.get_title(),
                pid: window.get_pid(),
                wayland: window.get_client_type() === Meta.WindowClientType.WAYLAND,
                frame: [frame.x, frame.y, frame.width, frame.height],
                workArea: [area.x, area.y, area.width, area.height],
                canMinimize: window.can_minimize(),
                canMaximize: window.can_maximize(),
                canClose: window.can_close(),
                resizeable: window.resizeable,
                minimized: window.minimized,
                notResponding: showsCloseDialog(actor),
            };
        }));
    }

    Click(x, y) {
        const now = GLib.get_monotonic_time();
        this._pointer.notify_absolute_motion(now, x, y);
        this._pointer.notify_button(now + 50000, Clutter.BUTTON_PRIMARY, Clutter.ButtonState.PRESSED);
        this._pointer.notify_button(now + 100000, Clutter.BUTTON_PRIMARY, Clutter.ButtonState.RELEASED);
    }

    PressKey(name) {
        const now = GLib.get_monotonic_time();
        this._keyboard.notify_keyval(now, Clutter[`KEY_${name}`], Clutter.KeyState.PRESSED);
        this._keyboard.notify_keyval(now + 50000, Clutter[`KEY_${name}`], Clutter.KeyState.RELEASED);
    }

    ScreenshotAsync([x, y, width, height, path], invocation) {
        const stream = Gio.File.new_for_path(path).replace(null, false, Gio.FileCreateFlags.NONE, null);
        new Shell.Screenshot().screenshot_area(x, y, width, height, stream, (shooter, result) => {
            try {
                shooter.screenshot_area_finish(result);
                stream.close(null);
                invocation.return_value(null);
            } catch (e) {
                invocation.return_error_literal(Gio.DBusError, Gio.DBusError.FAILED, e.message);
            }
        });
    }

    enable() {
        const seat = Clutter.get_default_backend().get_default_seat();
        this._pointer = seat.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
        this._keyboard = seat.create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
        this._object = Gio.DBusExportedObject.wrapJSObject(INTERFACE, this);
        this._object.export(Gio.DBus.session, '/org/tellvanlauncher/WindowProbe');
        // A person's session starts in the overview; the test's clicks are for the windows.
        if (Main.layoutManager._startingUp)
            Main.layoutManager.connect('startup-complete', () => Main.overview.hide());
        else
            Main.overview.hide();
    }

    disable() {
        this._object.unexport();
        this._pointer = null;
        this._keyboard = null;
    }
}

function init() {
    return new WindowProbe();
}

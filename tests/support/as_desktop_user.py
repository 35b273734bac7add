"""Runs a test command as the desktop's user, for tests whose own process is part of the session
(the screen reader they read the window with is the test itself): under root as an ordinary user
made for the run (ordinary_user.TestUser) and removed afterwards, with HOME, XDG_RUNTIME_DIR and
a folder for its pictures of its own, which are copied into SCREENSHOTS when it ends; otherwise
as the runner, who is an ordinary user already.

    python3 -m support.as_desktop_user COMMAND...
"""
import os
import shutil
import sys

from support.ordinary_user import desktop_user, session_env


def main(command):
    user = desktop_user()
    if user is None:
        os.execvp(command[0], command)
    try:
        pictures = user.home / "screenshots"
        pictures.mkdir()
        user.own(pictures)
        env = session_env(None, **user.env(SCREENSHOTS=str(pictures)))
        code = user.popen(command, env).wait()
        if os.environ.get("SCREENSHOTS"):
            shutil.copytree(pictures, os.environ["SCREENSHOTS"], dirs_exist_ok=True)
        return code
    finally:
        user.remove()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

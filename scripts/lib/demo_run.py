"""One whole installation for the demo command, then a summary of what happened.

    demo_run.py scripted      a script clicks through the pages on the virtual screen
    demo_run.py interactive   the user clicks; the summary follows when the installer ends
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import quillrun  # noqa: E402
from quillrun import Hosts, Installer, wait_until  # noqa: E402


def scripted(setup, hosts, shots):
    shots.append(setup.screenshot("1-choice"))
    setup.click("settings")
    time.sleep(0.6)
    shots.append(setup.screenshot("2-folder-row"))
    setup.click("settings")
    time.sleep(0.6)
    setup.click("install")  # the agreement box is unticked: the license dialog opens
    dialog = setup.dialog()
    if dialog:
        shots.append(setup.screenshot("3-license", dialog))
        setup.click_dialog(dialog, "agree")
    else:
        print("the license dialog did not open; ticking the box instead")
        setup.click("agreement")
        setup.click("install")
    time.sleep(2.5)
    shots.append(setup.screenshot("4-progress"))
    if not wait_until(lambda: {"succeed", "error"} & set(hosts.nodes()), 180):
        print("the installation did not end within 3 minutes")
    time.sleep(1.5)
    shots.append(setup.screenshot("5-end"))
    setup.click("start")
    setup.wait_exit(20)


def summary(hosts, shots):
    p = quillrun.paths()
    print("\n== installed files in %s" % p["install"])
    if os.path.isdir(p["install"]):
        for root, _, files in os.walk(p["install"]):
            for name in sorted(files):
                path = os.path.join(root, name)
                print("  %-40s %10d bytes" % (os.path.relpath(path, p["install"]), os.path.getsize(path)))
    else:
        print("  (none)")
    print("\n== uninstall entry HKCU\\...\\Uninstall\\Quillmere")
    for name, data in quillrun.reg_values(quillrun.UNINSTALL_KEY).items():
        print("  %-16s %s" % (name, data))
    print("\n== links")
    for key in ("desktop_link", "menu_link", "uninst_link"):
        path = p[key]
        target = quillrun.link_target(path) if os.path.exists(path) else "(missing)"
        print("  %-60s -> %s" % (os.path.relpath(path, quillrun.wine_user_dir()), target))
    print("\n== main.ini")
    ini = os.path.join(p["install"], "main.ini")
    if os.path.exists(ini):
        for section, key, value in quillrun.read_ini(ini):
            print("  [%s] %s=%s" % (section, key, value))
    print("\n== statistics events received")
    for e in hosts.events():
        print("  %-8s parent=%-8s pos=%-6s bdvid=%-6s appver=%s signature %s" % (
            e.get("node"), e.get("fathernode") or '""', e.get("pos"), e.get("bdvid"), e.get("appver"),
            "valid" if e.get("sign_ok") else "INVALID"))
    print("\n== program running: %s" % ("yes" if quillrun.processes("Quillmere.exe") else "no"))
    if shots:
        print("\n== screenshots")
        for s in shots:
            print("  " + s)
    nodes = hosts.nodes()
    ok = nodes[:3] == ["inst", "install", "succeed"] and all(e.get("sign_ok") for e in hosts.events())
    print("\n== result: %s" % ("installed" if ok else "NOT installed as expected (events: %s)" % nodes))
    return 0 if ok else 1


def main():
    mode = sys.argv[1]
    out = quillrun.env("QUILL_OUT")
    os.makedirs(out, exist_ok=True)
    # The package arrives over a few seconds, so the progress page can be seen.
    hosts = Hosts(out, package_mode="slow")
    shots = []
    try:
        setup = Installer(out)
        setup.wait_window()
        if mode == "scripted":
            scripted(setup, hosts, shots)
        else:
            setup.proc.wait()
        time.sleep(1)
        return summary(hosts, shots)
    finally:
        hosts.stop()


if __name__ == "__main__":
    sys.exit(main())

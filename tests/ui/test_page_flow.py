"""The installer's page flow through real input: quillsetup.exe under Wine on
the virtual screen, clicked with xdotool, looked at in screenshots, its
events read from the stand-in fetchcore.dll's record. One installer at a
time: the start-up of each one ends other installers of the same name.

Screenshots of every page and of the dialog stay in <build>/tests/ui/flow/screens.
"""

import os
import re
import shutil
import time

import pytest

from installer_harness import (
    AGREE_BOX, CLOSE_AREA, CLOSE_BUTTON, DIALOG_AGREE, DIALOG_CLOSE, DIALOG_LICENSE, FOLDER_ROW, FOLDER_TOGGLE,
    INSTALL_BUTTON, LICENSE_LINK, NATIVE_RUNDLL32, PROBE, START_BUTTON, Installer, dialog_shown, end_program,
    failing_url_handler, is_white, probe_window, reg_delete_key, reg_query, roaming_dir, rundll32_recorded,
    set_dpi, wait_until, warm_up_display, wine)

VERSION = "1.25.3.11"


@pytest.fixture(scope="module", autouse=True)
def display_ready():
    warm_up_display()


@pytest.fixture(autouse=True)
def one_installer_at_a_time():
    """Each test leaves no installer, no started program and 96 DPI behind."""
    running = []
    yield running
    for installer in running:
        installer.stop()
    end_program("Quillmere.exe")
    set_dpi(96)


def started(running, name, dpi=96, download="hold", args=(), env=None):
    installer = Installer(name, dpi=dpi, download=download, env=env)
    running.append(installer)
    return installer.start(*args)


def wait_page(installer, page, label, timeout=10):
    """Waits until the window shows `page`; the last screenshot keeps `label`."""
    def shows():
        return installer.page(installer.shot(label)) == page
    wait_until(shows, timeout, "page %d" % page)


def wait_dialog_gone(timeout=10):
    wait_until(lambda: probe_window("message") is None, timeout, "the dialog to close")


def installer_state():
    window = probe_window("kx_install")
    assert window is not None, "the installer window is gone"
    return window


# ---- License dialog ------------------------------------------------------------------------

@pytest.mark.parametrize("how, dpi", [("close", 96), ("close", 144), ("alt+F4", 96)])
def test_unticked_install_opens_the_dialog_and_closing_it_changes_nothing(one_installer_at_a_time, how, dpi):
    installer = started(one_installer_at_a_time, "dialog-%s" % how.replace("+", ""), dpi)
    for attempt in (1, 2):  # every press opens a fresh dialog
        installer.click(*INSTALL_BUTTON)
        dialog = dialog_shown()
        state = installer_state()
        assert not state["enabled"], "the installer must be disabled while the dialog is open"
        assert probe_window("message")["foreground"]
        shot = installer.shot("dialog-%d" % attempt, xid=dialog)
        if how == "close":
            installer.click(*DIALOG_CLOSE, xid=dialog)
        else:
            installer.alt_f4(dialog)
        wait_dialog_gone()
        state = installer_state()
        assert state["enabled"], "closing the dialog (%s) must enable the installer again" % how
        shot = installer.shot("after-dialog-%d" % attempt)
        assert installer.page(shot) == 0
        assert not installer.agreement_ticked(shot)
    assert installer.nodes() == ["inst"]
    assert installer.downloads() == []


@pytest.mark.parametrize("dpi", [96, 144])
def test_agree_ticks_the_box_and_starts_the_install(one_installer_at_a_time, dpi):
    installer = started(one_installer_at_a_time, "dialog-agree", dpi)
    installer.click(*INSTALL_BUTTON)
    dialog = dialog_shown()
    installer.hover(*DIALOG_AGREE, xid=dialog)
    installer.shot("dialog-agree-hot", xid=dialog)
    installer.click(*DIALOG_AGREE, xid=dialog)
    wait_dialog_gone()
    wait_page(installer, 1, "progress")
    assert installer_state()["enabled"]
    assert installer.nodes() == ["inst", "install"]
    assert len(installer.downloads()) == 1


# ---- The policy page -------------------------------------------------------------------------

POLICY_URL = os.environ["QUILL_POLICY_URL"]  # the build's setting


def open_policy_page(installer, where):
    """Clicks "License" on the choice page or in the license dialog; the
    dialog's X window when it is there."""
    if where == "choice page":
        installer.click(*LICENSE_LINK)
        return None
    installer.click(*INSTALL_BUTTON)
    dialog = dialog_shown()
    installer.click(*DIALOG_LICENSE, xid=dialog)
    return dialog


@pytest.mark.parametrize("where", ["choice page", "license dialog"])
def test_license_link_opens_the_policy_page_in_the_handler(one_installer_at_a_time, where):
    installer = started(one_installer_at_a_time, "policy-" + where.split()[0])
    dialog = open_policy_page(installer, where)
    wait_until(installer.opened, 10, "the policy page to be opened")
    assert installer.opened() == ["open " + POLICY_URL]
    if dialog:
        # The dialog stays open over the disabled installer window.
        assert probe_window("message") is not None
        assert not installer_state()["enabled"]
    else:
        assert installer.page(installer.shot("after-link")) == 0
    assert installer.nodes() == ["inst"]


@pytest.mark.parametrize("where", ["choice page", "license dialog"])
def test_a_failing_handler_falls_back_to_rundll32(one_installer_at_a_time, where):
    """When the shell cannot open the address, the system's rundll32 is asked
    to, through url.dll's FileProtocolHandler; the recorder stands in for it."""
    with failing_url_handler(), rundll32_recorded():
        installer = started(one_installer_at_a_time, "policy-fallback-" + where.split()[0], env=NATIVE_RUNDLL32)
        open_policy_page(installer, where)
        wait_until(installer.opened, 10, "rundll32 to be started")
        assert installer.opened() == ["url.dll,FileProtocolHandler " + POLICY_URL]


# ---- Install start ---------------------------------------------------------------------------

@pytest.mark.parametrize("dpi", [96, 144])
def test_ticked_install_shows_progress_and_reports_once(one_installer_at_a_time, dpi):
    folder = os.path.join(roaming_dir(), "Quillmere")
    shutil.rmtree(folder, ignore_errors=True)
    installer = started(one_installer_at_a_time, "ticked", dpi)
    installer.shot("choice")
    installer.click(*AGREE_BOX)
    assert installer.agreement_ticked(installer.shot("ticked"))
    installer.click(*INSTALL_BUTTON)
    wait_page(installer, 1, "progress-start", timeout=3)
    assert probe_window("message") is None
    # A second press cannot reach the hidden choice page's button.
    installer.click(*INSTALL_BUTTON)
    # The carousel turns at 2 s and 4 s; the stand-in holds the download at half.
    time.sleep(4.5)
    installer.shot("progress")
    assert installer.nodes() == ["inst", "install"]
    assert len(installer.downloads()) == 1
    # The install folder is the roaming folder (the last "Local" of the local
    # one replaced) with the product folder, created before the download.
    assert os.path.isdir(folder)


def shot_with_arrow(installer, label, down):
    """A screenshot once the settings arrow points as asked; else None."""
    shot = installer.shot(label)
    return shot if installer.arrow_points_down(shot) == down else None


@pytest.mark.parametrize("dpi", [96, 144])
def test_folder_row_toggle(one_installer_at_a_time, dpi):
    installer = started(one_installer_at_a_time, "folder-row", dpi)
    closed = (installer.length(668), installer.length(464))
    opened = (installer.length(668), installer.length(520))
    assert installer.geometry()[2:] == closed
    assert installer.arrow_points_down(installer.shot("row-closed"))
    for step, (size, row_open) in enumerate([(opened, True), (closed, False), (opened, True)], 1):
        installer.click(*FOLDER_TOGGLE)
        state = installer_state()
        assert (state["width"], state["height"]) == size, "after click %d" % step
        # The resize comes first; the frame with the new arrow follows it,
        # later on a loaded machine.
        shot = wait_until(lambda: shot_with_arrow(installer, "row-%d" % step, down=not row_open), 5,
                          "the arrow after click %d" % step)
        if row_open:
            # The row's own background shows below the page; the page's
            # bottom edge gets the separating line of its "16.png".
            assert not is_white(installer.card_mean(shot, *FOLDER_ROW), 4)
            line = installer.card_mean(shot, 300, 434, 340, 435)
            assert not is_white(line, 4), "pageBox background with the separating line"
    # Installing with the row open shrinks the window back for the progress page.
    installer.click(*AGREE_BOX)
    installer.click(*INSTALL_BUTTON)
    wait_page(installer, 1, "row-progress")
    state = installer_state()
    assert (state["width"], state["height"]) == closed


# ---- Closing ------------------------------------------------------------------------------------

def close_by(installer, how):
    if how == "button":
        installer.click(*CLOSE_BUTTON)
    else:
        installer.alt_f4()


@pytest.mark.parametrize("how", ["button", "alt+F4"])
def test_close_before_the_install_reports_iclose_once(one_installer_at_a_time, how):
    installer = started(one_installer_at_a_time, "close-choice")
    close_by(installer, how)
    assert installer.wait_exit() == 0
    assert installer.nodes() == ["inst", "iclose"]
    # Queued requests get a bounded time to leave before the process ends.
    assert installer.component_calls("flush") == ["2000"]


@pytest.mark.parametrize("how", ["button", "alt+F4"])
def test_close_during_the_install_reports_iclose_and_ends(one_installer_at_a_time, how):
    installer = started(one_installer_at_a_time, "close-progress")
    installer.click(*AGREE_BOX)
    installer.click(*INSTALL_BUTTON)
    wait_page(installer, 1, "progress")
    close_by(installer, how)
    # The download never ends: the close request alone stops the install task.
    assert installer.wait_exit() == 0
    assert installer.nodes() == ["inst", "install", "iclose"]


@pytest.mark.parametrize("dpi", [96, 144])
def test_close_after_a_failed_download_reports_nothing(one_installer_at_a_time, dpi):
    installer = started(one_installer_at_a_time, "close-end", dpi, download="fail")
    installer.click(*AGREE_BOX)
    installer.click(*INSTALL_BUTTON)
    wait_page(installer, 2, "end-failed")
    assert installer.nodes() == ["inst", "install", "error"]
    installer.click(*CLOSE_BUTTON)
    assert installer.wait_exit() == 0
    assert installer.nodes() == ["inst", "install", "error"]


@pytest.mark.parametrize("dpi", [120, 144, 168])
def test_the_end_page_close_button_has_the_pictures_of_the_band(one_installer_at_a_time, dpi):
    """The progress page and the end page each have a "closebtn2" in the same
    place on the same header: both must show the band's pictures, so they
    look alike to the pixel."""
    installer = started(one_installer_at_a_time, "close-pictures", dpi, download="release")
    installer.click(*AGREE_BOX)
    installer.click(*INSTALL_BUTTON)
    wait_page(installer, 1, "progress")
    time.sleep(0.4)  # past the page's fade
    progress = installer.card_region(installer.shot("progress"), *CLOSE_AREA)
    installer.release_download()
    wait_page(installer, 2, "end")
    time.sleep(0.4)
    end = installer.card_region(installer.shot("end"), *CLOSE_AREA)
    assert end == progress, "the end page's close button differs from the progress page's"


@pytest.mark.parametrize("dpi", [96, 144])
def test_complete_install_then_start_closes_without_iclose(one_installer_at_a_time, dpi):
    installer = started(one_installer_at_a_time, "complete", dpi, download="copy", args=["Setup_1001_XyZ.exe"])
    installer.click(*AGREE_BOX)
    installer.click(*INSTALL_BUTTON)
    wait_page(installer, 2, "end", timeout=30)
    # The installed program comes up over the installer: end it before looking.
    end_program("Quillmere.exe")
    installer.shot("end")
    events = installer.events()
    assert [e["node"] for e in events] == ["inst", "install", "succeed"]
    assert [e["fathernode"] for e in events] == ["", "inst", "install"]
    assert {e["pos"] for e in events} == {"1001"}
    assert {e["appver"] for e in events} == {VERSION}
    record = open(os.path.join(roaming_dir(), "Quillmere", "main.ini"), encoding="latin-1").read()
    assert re.search(r"^bdvid=xyz\r?$", record, re.M), record
    installer.click(*START_BUTTON)
    assert installer.wait_exit() == 0
    assert installer.nodes() == ["inst", "install", "succeed"]


# ---- Start-up values -------------------------------------------------------------------------------

@pytest.mark.parametrize("args, pos", [([], "empty"), (["Setup_1001_XyZ.exe"], "1001"), (["a__c.exe"], ""),
                                       (["x.y.z"], "empty")])
def test_command_line_codes_reach_the_first_event(one_installer_at_a_time, args, pos):
    installer = started(one_installer_at_a_time, "codes", args=args)
    wait_until(lambda: installer.events(), 10, "the first event")
    first = installer.events()[0]
    assert (first["appid"], first["node"], first["fathernode"]) == ("qlmrkx", "inst", "")
    assert first["pos"] == pos
    assert first["appver"] == VERSION


def test_device_mark_is_created_once_and_reused(one_installer_at_a_time):
    key = r"HKCU\Software\TRBKLN"
    reg_delete_key(key)
    marks = []
    for run in (1, 2):
        installer = started(one_installer_at_a_time, "mark-%d" % run)
        wait_until(lambda: installer.events(), 10, "the first event")
        mark = reg_query(key, "mn")
        assert mark and re.fullmatch("[0-9a-f]{32}", mark), mark
        assert installer.events()[0]["mac"] == mark
        marks.append(mark)
        installer.click(*CLOSE_BUTTON)
        assert installer.wait_exit() == 0
    assert marks[0] == marks[1]


# ---- Every scale band -----------------------------------------------------------------------------

def largest_window():
    """The largest window size the system allows: its screen plus a frame."""
    _, out = wine(PROBE, "screen")
    width, height = (int(v) for v in out.split()[4:6])
    return width, height


# 96 and 144 DPI (100 % and 150 %) run through every test above.
@pytest.mark.parametrize("dpi", [120, 168, 192])
def test_every_scale_band_renders_and_answers_clicks(one_installer_at_a_time, dpi):
    scale = (dpi * 100 + 48) // 96
    needed = ((668 * scale + 50) // 100, (520 * scale + 50) // 100)
    largest = largest_window()
    if needed[0] > largest[0] or needed[1] > largest[1]:
        pytest.skip("Wine allows windows up to %dx%d; the installer needs %dx%d at %d DPI"
                    % (largest + needed + (dpi,)))
    installer = started(one_installer_at_a_time, "band", dpi)
    shot = installer.shot("choice")
    assert installer.page(shot) == 0
    installer.click(*FOLDER_TOGGLE)
    assert installer_state()["height"] == installer.length(520)
    installer.shot("folder-row")
    installer.click(*INSTALL_BUTTON)
    dialog = dialog_shown()
    installer.shot("dialog", xid=dialog)
    installer.click(*DIALOG_AGREE, xid=dialog)
    wait_dialog_gone()
    wait_page(installer, 1, "progress")
    time.sleep(2.2)  # the second carousel page
    installer.shot("progress")
    installer.click(*CLOSE_BUTTON)
    assert installer.wait_exit() == 0
    assert installer.nodes() == ["inst", "install", "iclose"]

// Screen-reader access to skinned windows (Microsoft Active Accessibility).
// A window answers WM_GETOBJECT for its client area with an IAccessible whose
// tree holds the controls a user can act on or read:
//
//   - buttons and check boxes that take the mouse, and every progress bar;
//   - other controls with a name (labels with text, pictures with "accname");
//   - boxes only when the skin names them ("accname"): they become groupings;
//     the children of other boxes belong to the nearest object above them.
//
// Hidden controls and their children are not in the tree. Every object is
// also a child id of its parent (1..n) and of the client object (the
// negative unique id that the window's events name), so clients that walk
// by child ids and clients that walk by objects both work. Objects outliving
// their control answer RPC_E_DISCONNECTED. Default actions are posted to the
// window and run there as clicks, never inside the caller's request.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace ui {

class Control;
class Window;

// Whether `control` itself is an object of the tree (it may still be inside
// a hidden box; the tree walks only through shown ones).
bool IsAccessibleObject(const Control& control);
// The objects directly under `container` in skin order.
std::vector<Control*> GetAccessibleChildren(Control* container);
// The accessible name: the skin's "accname", else the text, else the tooltip.
std::wstring AccessibleNameOf(const Control& control);
// ROLE_SYSTEM_PUSHBUTTON, CHECKBUTTON, PROGRESSBAR, STATICTEXT, GROUPING, or
// GRAPHIC for a named picture.
LONG AccessibleRoleOf(const Control& control);
// STATE_SYSTEM_* flags: focused, focusable, checked, pressed, default,
// unavailable (the control, a box above it or the window disabled),
// invisible (hidden, empty, or the window hidden or closing), read-only.
LONG AccessibleStateOf(const Control& control);
// A progress bar's value as a whole percentage ("40%"); empty otherwise.
std::wstring AccessibleValueOf(const Control& control);
// The child id that names `control` to the window's client object.
LONG AccessibleChildIdOf(const Control& control);

// ---- Used by the window ----------------------------------------------------------
// Answers WM_GETOBJECT for the client area and runs posted default actions.
// True when the message is consumed (*result is the answer).
bool HandleAccessibleMessage(Window& window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
// Raises the WinEvent `event` (EVENT_OBJECT_FOCUS, VALUECHANGE, STATECHANGE,
// NAMECHANGE) for a control of a created window; nothing otherwise.
void NotifyAccessibleEvent(DWORD event, const Control& control);

}  // namespace ui

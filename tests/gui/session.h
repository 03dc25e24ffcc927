// A private X display for the dialog tests, and the few things a person
// does on it: wait for a window by its title, give it the focus, press
// keys, type, and take a screenshot.
#pragma once

#include <string>
#include <vector>

namespace gui_session {

// Starts Xvfb on a free display number with openbox managing it, and sets
// DISPLAY for this process and everything it starts. Throws when either
// cannot be started within 20 seconds.
void start();

// Stops openbox and Xvfb; programs still on the display lose it and end.
void stop();

// The display's name, such as ":3".
const std::string& display();

// Runs `command` through the shell, returning its standard output without
// the final newline; `*status` gets the exit status.
std::string shell(const std::string& command, int* status = nullptr);

// `s` quoted for the shell.
std::string shell_quoted(const std::string& s);

// The ids of the visible windows titled exactly `title`.
std::vector<std::string> windows_titled(const std::string& title);

// Waits up to `seconds` for a visible window titled exactly `title` that is
// not in `seen` and is still there half a second later (so a window that
// only flashes past is not taken). Throws when none comes.
std::string await(const std::string& title, const std::vector<std::string>& seen, int seconds = 20);

// The titles of all visible windows with a title, for failure messages.
std::string visible_titles();

// The window's title, read back from the X server.
std::string title_of(const std::string& id);

// Raises the window and gives it the focus, as a click on it would.
void activate(const std::string& id);

// Sends key presses (xdotool key names such as "Return" or "ctrl+l") to
// the focused window through XTEST, as a keyboard would.
void keys(const std::string& names);

// Types `text` into the focused window through XTEST.
void type(const std::string& text);

// Saves the whole screen to `path` (PNG).
void screenshot(const std::string& path);

}  // namespace gui_session

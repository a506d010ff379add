// Whether the user has dismissed the note that the window without a tray
// shows: one key beside the "Show Time in Icon" pick, in
// $XDG_CONFIG_HOME/vantro-desktop/tray.ini.
#pragma once

namespace vantro {

/** True once the note was dismissed; false when the file or the key is missing or unreadable. */
bool no_tray_note_dismissed();
/** Keeps the dismissal (other keys in the file stay); a failure to write is ignored. */
void dismiss_no_tray_note();

}  // namespace vantro

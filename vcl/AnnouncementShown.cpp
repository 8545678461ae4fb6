// Linux's screen readers (and the page's live region) hear an announcement as the
// notification that shows: Orca speaks an object of that role the moment its
// "showing" state is set, whether it was showing before or not. Nothing more is
// needed.
#include "vcl/Announcement.h"

namespace vcl {

void speakAnnouncement(Announcement *) {}

} // namespace vcl

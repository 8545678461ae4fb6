// Windows' screen readers (Narrator, NVDA) hear an announcement as a UI
// Automation notification: the toolkit's provider raises one for a value change
// that carries a text.
#include <QAccessible>

#include "vcl/Announcement.h"

namespace vcl {

void speakAnnouncement(Announcement *announcement)
{
    QAccessibleValueChangeEvent spoken(announcement, announcement->text());
    QAccessible::updateAccessibility(&spoken);
}

} // namespace vcl

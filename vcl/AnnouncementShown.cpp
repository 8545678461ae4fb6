// Linux's screen readers (and the page's live region) hear an announcement as a
// notification that shows: Orca speaks an object of that role the moment its
// "showing" state is set, whether it was showing before or not.
#include <QAccessible>

#include "vcl/Announcement.h"

namespace vcl {

void speakAnnouncement(Announcement *announcement, bool renamed)
{
    if (renamed) {
        QAccessibleEvent named(announcement, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&named);
    }
    QAccessibleEvent shown(announcement, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

} // namespace vcl

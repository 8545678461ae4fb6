// Windows' screen readers (Narrator, NVDA) hear an announcement as a UI
// Automation notification: the toolkit's provider raises one for a value change
// that carries a text. The object is shown and renamed as on the other
// platforms too, for whatever reads the tree.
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
    QAccessibleValueChangeEvent spoken(announcement, announcement->text());
    QAccessible::updateAccessibility(&spoken);
}

} // namespace vcl

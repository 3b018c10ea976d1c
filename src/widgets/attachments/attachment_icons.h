#pragma once
// Line icons of attachments and of the archive, on the same 24 x 24 grid as the other icon sets.

#include "services/attachments/attachment_helpers.h"
#include "widgets/icons.h"

namespace orlumo {

enum class AttachmentIcon {
    Pdf,
    TextDocument,
    Table,
    Slideshow,
    TextSnippet,
    ArchiveBox,
    Image,
    Video,
    Audio,
    File,
    Archive,
    Restore,
    DeleteForever,
    Copy,
    ZoomIn,
    Refresh,
};

// The icon of the file-type table for a kind of file.
AttachmentIcon iconFor(FileKind kind);

// The icons do not turn with the reading direction; dir is there for the shared view.
void paintIcon(QPainter &painter, AttachmentIcon icon, const QRectF &rect, const QColor &color,
               Qt::LayoutDirection dir = Qt::LeftToRight);
// Without a colour the icon takes the application palette's text colour when it is painted.
QIcon makeAttachmentIcon(AttachmentIcon icon, const QColor &color = QColor());

using AttachmentIconView = IconSetView<AttachmentIcon>;

} // namespace orlumo

#pragma once
// Attachment files of the stand-in office server. An upload (multipart form: user_id, type, company_id,
// file) is stored under the data folder's "attachments" folder and served back at the address the reply
// gives, which needs the application key like every other office request. Each upload is logged with
// the names of its parts in order.
//   "attachments.php?action=upload"      POST: {"success": true, "data": {"url": ...}}
//   "attachments/<id>/<file name>"       GET: the stored bytes
//   "stand_in/attachments_control.php"   POST {"mode": "store" | "refuse" | "busy429" | "busy503"}
//                                        sets how uploads are answered from now on.

#include "http_core.h"

namespace stand_in {

inline constexpr const char *kAttachmentsFile = "attachments.php";
inline constexpr const char *kAttachmentsFolder = "attachments/";
inline constexpr const char *kAttachmentsControlFile = "stand_in/attachments_control.php";

// Where uploads are kept and the scheme, host and port their addresses start with.
void configureAttachments(const QString &dataDir, const QUrl &origin);

bool isAttachmentsFile(const QString &file);
HttpResponse attachments(const HttpRequest &request, const QString &file);

} // namespace stand_in

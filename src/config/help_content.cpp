/*
 * Holds the help texts of the application's pages in Arabic and English and turns one page's entry
 * into the strings a help view shows. A page key goes through get(), which searches the table from
 * topics(), and the resulting optional topic goes to textsFor(), which picks the language and
 * fills in header, tips, tooltip and empty line. An unknown key is not an error on this path: it
 * travels as an empty optional and ends as generic texts. The only shared state is the constant
 * table, so calls need no particular order.
 */
#include "config/help_content.h"

namespace orlumo {

// The table is built on the first call and kept for the life of the program, so the returned
// reference, and references to its entries, stay valid. It is a list searched from the front
// rather than a map: if a key were entered twice, get() would find only the earlier entry.
const QList<std::pair<QString, HelpTopic>> &HelpContent::topics()
{
    // Each entry is a key followed by the Arabic title, English title, Arabic tips and English
    // tips, matched to the fields by position. The two titles share a type, as do the two tip
    // lists, so swapping them would still compile and show the wrong language. The tip lists need
    // not be equally long: "settings" has three Arabic tips and two English ones, so a tip's index
    // in one language says nothing about the other.
    static const QList<std::pair<QString, HelpTopic>> table = {
        {QStringLiteral("home"),
         {QStringLiteral("الصفحة الرئيسية"),
          QStringLiteral("Home"),
          {QStringLiteral("من هنا تصل لكل أقسام التطبيق: المؤسسات، العمال، المهام، الشروحات."),
           QStringLiteral("العدادات أعلى الصفحة تعرض ملخصاً سريعاً لبياناتك."),
           QStringLiteral("استخدم قائمة الأقسام للتنقل — اسحب للأسفل لتحديث البيانات.")},
          {QStringLiteral("Access all sections from here: companies, workers, tasks, tutorials."),
           QStringLiteral("The counters at the top show a quick summary of your data."),
           QStringLiteral("Pull down to refresh your data.")}}},
        {QStringLiteral("settings"),
         {QStringLiteral("الإعدادات"),
          QStringLiteral("Settings"),
          {QStringLiteral("من \"النسخ الاحتياطي السحابي التلقائي\" اربط Google Drive لتُحفظ نسخ بياناتك عليه."),
           QStringLiteral("\"التحديثات\" تتيح تنزيل آخر إصدار أو استعادة نسخة احتياطية قبل التحديث."),
           QStringLiteral("اللغة والمظهر والإشعارات تُغيَّر من قسم إعدادات التطبيق.")},
          {QStringLiteral("Link Google Drive from \"Cloud Backup\" to keep copies of your data there."),
           QStringLiteral("\"Updates\" lets you download the latest version or restore a pre-update backup.")}}},
        {QStringLiteral("companies"),
         {QStringLiteral("المؤسسات"),
          QStringLiteral("Companies"),
          {QStringLiteral("اضغط زر الإضافة (+) لإنشاء مؤسسة جديدة واملأ بياناتها."),
           QStringLiteral("اضغط على أي مؤسسة لعرض عمالها وبياناتها."),
           QStringLiteral("للتعديل اضغط أيقونة القلم بجانب اسم المؤسسة.")},
          {QStringLiteral("Tap (+) to create a company and fill its data."),
           QStringLiteral("Tap a company to view its workers and details."),
           QStringLiteral("Tap the edit icon to modify a company.")}}},
        {QStringLiteral("workers"),
         {QStringLiteral("العمال"),
          QStringLiteral("Workers"),
          {QStringLiteral("أضف العمال من داخل صفحة المؤسسة بزر الإضافة."),
           QStringLiteral("املأ البيانات الأساسية: الاسم، الإقامة، المهنة، تاريخ الانتهاء."),
           QStringLiteral("أرفق صور الإقامة والجواز من قسم المرفقات داخل ملف العامل."),
           QStringLiteral("التنبيهات تصلك تلقائياً قبل انتهاء الإقامات والوثائق.")},
          {QStringLiteral("Add workers from inside the company page using (+)."),
           QStringLiteral("Fill basic data: name, iqama, profession, expiry dates."),
           QStringLiteral("Attach iqama/passport images from the attachments section."),
           QStringLiteral("You get automatic alerts before document expiry.")}}},
        {QStringLiteral("tutorials"),
         {QStringLiteral("الشروحات"),
          QStringLiteral("Tutorials"),
          {QStringLiteral("تصفح الشروحات المنشورة من القائمة أو ابحث بالعنوان."),
           QStringLiteral("استخدم الشريط الجانبي للتنقل بين الأقسام والتصنيفات."),
           QStringLiteral("لإضافة شرح اضغط زر النشر واكتب المحتوى — يُنشر فوراً."),
           QStringLiteral("تبويب \"شروحاتي\" يعرض مشاركاتك وحالتها.")},
          {QStringLiteral("Browse published tutorials or search by title."),
           QStringLiteral("Use the sidebar to navigate categories."),
           QStringLiteral("Tap publish to add a tutorial — it goes live instantly."),
           QStringLiteral("The \"My tutorials\" tab shows your posts and their status.")}}},
        {QStringLiteral("chat"),
         {QStringLiteral("الدردشة"),
          QStringLiteral("Chat"),
          {QStringLiteral("ابدأ محادثة جديدة من زر الإضافة أو تصفح الغرف العامة."),
           QStringLiteral("اكتب رسالتك في شريط الإدخال وأرسلها."),
           QStringLiteral("الغرف العامة مفتوحة للجميع — طلبات الدردشة الخاصة تحتاج قبول الطرف الآخر.")},
          {QStringLiteral("Start a new chat from (+) or browse public rooms."),
           QStringLiteral("Type your message in the input bar and send it."),
           QStringLiteral("Public rooms are open to all; private chats need acceptance.")}}},
        {QStringLiteral("ai_assistant"),
         {QStringLiteral("المساعد الذكي"),
          QStringLiteral("AI Assistant"),
          {QStringLiteral("اكتب سؤالك بالعربية — المساعد يجيب عن بياناتك ومعلومات عامة."),
           QStringLiteral("اسأل عن إقامة عامل، عدد المؤسسات، أو نصائح إدارية.")},
          {QStringLiteral("Type your question — the assistant answers about your data and general info."),
           QStringLiteral("Ask about a worker's iqama, company counts, or admin tips.")}}},
        {QStringLiteral("notifications"),
         {QStringLiteral("الإشعارات"),
          QStringLiteral("Notifications"),
          {QStringLiteral("يعرض التطبيق الوثائق والحسابات قبل انتهائها بـ3 أشهر وشهر و14 يوماً و7 أيام."),
           QStringLiteral("الوثائق المنتهية تظهر أيضاً — لتتفادى أي تأخير أو غرامات على المؤسسة والعمال."),
           QStringLiteral("استخدم الفلاتر حسب الفترة الزمنية، والبحث للوصول لوثيقة أو حساب معين.")},
          {QStringLiteral("Shows documents/accounts 3 months, 1 month, 14 and 7 days before expiry."),
           QStringLiteral("Expired items appear too — so you avoid delays or fines.")}}},
        {QStringLiteral("accounts"),
         {QStringLiteral("الحسابات"),
          QStringLiteral("Accounts"),
          {QStringLiteral("تبويب \"الحسابات\" للذمم الثابتة — مديونية مرتبطة بصاحب مؤسسة أو عامل أو أي اسم."),
           QStringLiteral("تبويب \"الحسابات اليومية\" كشف يومي للمدخلات والمخرجات بتاريخ ومبلغ وملاحظات."),
           QStringLiteral("من \"حساب جديد\" اربط الحساب بأي اسم وسجّل المبلغ وتاريخ الاستحقاق.")},
          {QStringLiteral("Accounts tab: standing dues linked to owner, worker or any name."),
           QStringLiteral("Daily accounts tab: daily statement of income and expenses.")}}},
        {QStringLiteral("daily_accounts"),
         {QStringLiteral("الحسابات اليومية"),
          QStringLiteral("Daily Accounts"),
          {QStringLiteral("كشف حساب يومي للمدخلات والمخرجات — سجّل كل عملية بمبلغها وتاريخها."),
           QStringLiteral("أضف صفاً جديداً بكل عملية: الاسم، المقبوضات، المصروفات، الملاحظات."),
           QStringLiteral("المجموع يُحسب تلقائياً أسفل الجدول ويمكن طباعة الكشف.")},
          {QStringLiteral("A daily statement of income and expenses — record each operation with amount and date."),
           QStringLiteral("Totals are calculated automatically; the statement can be printed.")}}},
        {QStringLiteral("public_rooms"),
         {QStringLiteral("الغرف العامة"),
          QStringLiteral("Public Rooms"),
          {QStringLiteral("الغرف العامة مفتوحة لجميع المستخدمين — ادخل أي غرفة وشارك النقاش."),
           QStringLiteral("يمكنك إنشاء غرفتك الخاصة من زر الإضافة.")},
          {QStringLiteral("Public rooms are open to everyone — join any room and participate."),
           QStringLiteral("Create your own room from the add button.")}}},
        {QStringLiteral("tasks"),
         {QStringLiteral("المهام والحسابات"),
          QStringLiteral("Tasks & Accounts"),
          {QStringLiteral("اكتب المهمة في حقل \"إضافة مهمة جديدة\" ثم اضغط \"إضافة\"، وعلّمها مكتملة عند إنجازها."),
           QStringLiteral("قسم الحسابات يسجل المبالغ المطلوبة والمقبوضة لكل حساب، والحسابات اليومية كشف بالمصروفات."),
           QStringLiteral("من الإعدادات تُصدَّر تقارير المؤسسات والوثائق والحسابات والمهام ملفات Excel وPDF.")},
          {QStringLiteral("Type the task in \"Add new task...\" and press \"Add\"; mark it done when it is."),
           QStringLiteral("The accounts section records the amounts due and received on each account; daily "
                          "accounts list the day's expenses."),
           QStringLiteral("Settings export the companies, documents, accounts and tasks reports as Excel and PDF "
                          "files.")}}},
    };
    return table;
}

// Looks a page up by its exact key, case included: "tasks" is found, while "Tasks" or "task" gives
// an empty optional. The topic is returned as a copy, so a caller may keep or change it without
// touching the table.
std::optional<HelpTopic> HelpContent::get(const QString &key)
{
    // Bound by reference, so the titles and tip lists are not copied for entries that are passed
    // over; only the match is copied, on return.
    for (const auto &[k, topic] : topics())
        if (k == key)
            return topic;
    // A miss is an ordinary result; textsFor() accepts it and builds the generic texts.
    return std::nullopt;
}

// Shortcut for callers that have only a key. A renamed key in the table does not fail here, it
// quietly yields the generic texts, so keys must change together with the callers that pass them.
HelpTexts HelpContent::textsFor(const QString &key, bool arabic)
{
    // get() returns an optional topic, so this resolves to the overload below and does not call
    // itself.
    return textsFor(get(key), arabic);
}

// Builds the texts for one language from a topic that may be absent. For "tasks" in English the
// header becomes "Help — Tasks & Accounts" with the three English tips; with no topic it becomes
// "Help — Help" and the tips stay empty.
HelpTexts HelpContent::textsFor(const std::optional<HelpTopic> &topic, bool arabic)
{
    HelpTexts t;
    // The topic is read only after testing that it is present; the generic word stands in
    // otherwise. Unlike the tips, a title has no fallback to the other language, so a new entry
    // needs both.
    const QString title = topic ? (arabic ? topic->titleAr : topic->titleEn)
                                : (arabic ? QStringLiteral("تعليمات") : QStringLiteral("Help"));
    t.header = (arabic ? QStringLiteral("تعليمات — ") : QStringLiteral("Help — ")) + title;
    // English falls back to the Arabic tips when an entry has no English ones, so the page still
    // shows some help. The fallback goes one way: in Arabic an entry without Arabic tips yields an
    // empty list even if English tips exist.
    if (topic)
        t.tips = (!arabic && !topic->tipsEn.isEmpty()) ? topic->tipsEn : topic->tipsAr;
    t.closeTooltip = arabic ? QStringLiteral("إغلاق") : QStringLiteral("Close");
    // Filled in whether or not there are tips, so its presence doesn't signal a missing topic; an
    // empty tips list is what tells that there is nothing to show.
    t.emptyLine = arabic ? QStringLiteral("لا توجد تعليمات لهذه الصفحة بعد.")
                         : QStringLiteral("No instructions for this page yet.");
    return t;
}

} // namespace orlumo

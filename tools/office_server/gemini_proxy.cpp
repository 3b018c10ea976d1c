/*
 * Answers chat questions from a fixed table, in a manner that can be changed at run time. The
 * control path and the proxy path share one process-wide state: control sets the mode and delay
 * and clears the log, while the proxy logs a POST and then answers as the mode says. Setting the
 * behaviour therefore has to come before the questions it should affect, and reading the log after
 * them.
 */
#include "gemini_proxy.h"

#include <QStringList>

#include <vector>

namespace stand_in {

namespace {

struct Behaviour {
    QString mode = QStringLiteral("answer");
    int delayMs = 0;
};

struct ProxyState {
    Behaviour behaviour;
    Json requests = Json::array();
};

// Built at the first call and kept until the process ends, so behaviour and log carry over from
// one request to the next.
ProxyState &state()
{
    static ProxyState s;
    return s;
}

HttpResponse reply(bool success, const QString &message, int status = 200)
{
    return HttpResponse::json(Json{{"success", success}, {"message", message.toStdString()}}, status);
}

struct Topic {
    QStringList words; // any of them in the question
    const char *answer;
};

// Order matters, because the first topic with a matching word wins: a question that mentions both
// renewal of residence and fees gets the renewal answer, as that entry stands earlier.
const std::vector<Topic> &topics()
{
    static const std::vector<Topic> table = {
        {{QStringLiteral("تجديد الإقامة"), QStringLiteral("تجديد الاقامة")},
         "لتجديد الإقامة يلزم: جواز سفر ساري، تأمين طبي ساري، سداد رسوم رخصة العمل والمقابل المالي، وعدم وجود "
         "مخالفات مرورية غير مسددة. يتم التجديد عبر منصة أبشر أعمال أو مقيم: https://www.absher.sa"},
        {{QStringLiteral("نقل الكفالة"), QStringLiteral("نقل خدمات")},
         "نقل الكفالة يتم عبر منصة قوى: يقدّم صاحب العمل الجديد الطلب، ثم يوافق العامل، ثم صاحب العمل الحالي إن "
         "لزم. تأكد من أن المنشأة الجديدة في نطاق غير أحمر. الرابط: www.qiwa.sa"},
        {{QStringLiteral("سداد الرسوم"), QStringLiteral("الرسوم")},
         "تُسدد الرسوم الحكومية عبر نظام سداد من تطبيق البنك أو موقعه: اختر المدفوعات الحكومية ثم الجهة "
         "(الجوازات أو وزارة الموارد البشرية) وأدخل رقم الإقامة أو رقم المنشأة."},
        {{QStringLiteral("تأشيرة"), QStringLiteral("التأشيرة")},
         "للاستعلام عن تأشيرة ادخل إلى منصة إنجاز أو موقع وزارة الخارجية، واختر الاستعلام عن طلب، ثم أدخل رقم "
         "الطلب ورقم الهوية: https://visa.mofa.gov.sa"},
    };
    return table;
}

const char *kNoModel = "لا يتصل هذا الخادم التجريبي بأي نموذج مساعد ذكي، لذلك لا يجيب إلا عن أسئلة المكتب الشائعة: "
                       "تجديد الإقامة، نقل الكفالة، سداد الرسوم، الاستعلام عن التأشيرة.";

// GET returns the log and changes nothing; other methods are taken as a new setting.
HttpResponse control(const HttpRequest &request)
{
    ProxyState &s = state();
    if (request.method == "GET")
        return HttpResponse::json(Json{{"success", true}, {"requests", s.requests}});
    Json body;
    try {
        body = request.json();
    } catch (const std::exception &) {
    }
    // A body that failed to parse is still null here, so it gets the same 400 as a JSON array or
    // number.
    if (!body.is_object())
        return reply(false, QStringLiteral("Body is not a JSON object"), 400);
    // Starts from the defaults, not from the current setting: posting {} brings back answer with
    // no delay.
    Behaviour next;
    next.mode = QString::fromStdString(body.value("mode", std::string("answer")));
    next.delayMs = body.value("delay_ms", 0);
    static const QStringList modes{QStringLiteral("answer"), QStringLiteral("fail"), QStringLiteral("error500"),
                                   QStringLiteral("text500")};
    if (!modes.contains(next.mode) || next.delayMs < 0)
        return reply(false, QStringLiteral("Unknown mode"), 400);
    // Installed after the checks, so a refused setting leaves both the old behaviour and the log
    // in place.
    s.behaviour = next;
    s.requests = Json::array();
    return reply(true, QStringLiteral("ok"));
}

} // namespace

// Matches by substring, so a word is also found inside a longer one.
std::optional<QString> officeAnswer(const QString &question)
{
    for (const Topic &topic : topics()) {
        for (const QString &word : topic.words) {
            if (question.contains(word))
                return QString::fromUtf8(topic.answer);
        }
    }
    return std::nullopt;
}

// A method other than POST is refused before logging and without the delay.
HttpResponse geminiProxy(const HttpRequest &request, const QString &file)
{
    if (file == QLatin1String(kGeminiControlFile))
        return control(request);
    if (request.method != "POST")
        return reply(false, QStringLiteral("POST only"), 405);

    ProxyState &s = state();
    Json seen{{"content_type", request.header("Content-Type").toStdString()}};
    Json names = Json::array();
    for (const auto &header : request.headers)
        names.push_back(header.first.toStdString());
    seen["headers"] = names; // names only: the key's value is never kept
    Json body;
    try {
        body = request.json();
    } catch (const std::exception &) {
        // An unreadable body is logged as null, and in answer mode it ends as a 400.
        body = nullptr;
    }
    seen["body"] = body;
    // Logged before the mode is looked at, so requests that are made to fail show up too.
    s.requests.push_back(seen);

    HttpResponse out;
    const QString &mode = s.behaviour.mode;
    // This failure comes with status 200; success in the body is the one sign of it.
    if (mode == QLatin1String("fail")) {
        out = reply(false, QStringLiteral("تعذر الحصول على إجابة من النموذج"));
    } else if (mode == QLatin1String("error500")) {
        out = reply(false, QStringLiteral("خطأ داخلي في الخادم"), 500);
    } else if (mode == QLatin1String("text500")) {
        out = HttpResponse::html(QStringLiteral("<html><body>Internal Server Error</body></html>"), 500);
    } else {
        const auto message = body.is_object() ? body.find("message") : body.end();
        // The order of the tests counts: message may be dereferenced only once it is known not to
        // be end().
        if (!body.is_object() || message == body.end() || !message->is_string())
            out = reply(false, QStringLiteral("message is required"), 400);
        else
            out = reply(true, officeAnswer(QString::fromStdString(message->get<std::string>()))
                                  .value_or(QString::fromUtf8(kNoModel)));
    }
    // Applied after the branches, so refusals for a missing message are delayed as well.
    out.delayMs = s.behaviour.delayMs;
    return out;
}

} // namespace stand_in

// orlumo_settings: reads and writes text settings of the application's settings store (the one
// ORLUMO_HOME or the user's application-support folder holds), for scripts such as run.sh.
//   orlumo_settings get KEY          the text (a list: one item a line), or exit status 1 when absent
//   orlumo_settings set KEY VALUE    stores VALUE
//   orlumo_settings set KEY -        stores the first line of standard input (keeps secrets off the command line)
//   orlumo_settings remove KEY
#include "utils/app_context.h"

#include <QCoreApplication>

#include <iostream>
#include <string>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::cerr << "usage: orlumo_settings get KEY | set KEY VALUE|- | remove KEY\n";
        return 2;
    }
    orlumo::SettingsStore &settings = orlumo::AppContext::current().settings();
    const QString &command = args[1];
    const QString &key = args[2];
    if (command == QLatin1String("get") && args.size() == 3) {
        if (const auto value = settings.getString(key)) {
            std::cout << value->toStdString() << '\n';
            return 0;
        }
        // A list: one item a line.
        const auto items = settings.getStringList(key);
        if (!items)
            return 1;
        for (const QString &item : *items)
            std::cout << item.toStdString() << '\n';
        return 0;
    }
    if (command == QLatin1String("set") && args.size() == 4) {
        QString value = args[3];
        if (value == QLatin1String("-")) {
            std::string line;
            std::getline(std::cin, line);
            value = QString::fromStdString(line).trimmed();
        }
        return settings.setString(key, value) ? 0 : 1;
    }
    if (command == QLatin1String("remove") && args.size() == 3)
        return settings.remove(key) ? 0 : 1;
    std::cerr << "usage: orlumo_settings get KEY | set KEY VALUE|- | remove KEY\n";
    return 2;
}

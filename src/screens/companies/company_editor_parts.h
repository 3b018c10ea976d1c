#pragma once
// Building blocks of the company editor: the collapsible section card, the numbered entry card, the
// date tile and a worker's read-only document list.

#include "kovra/value.h"
#include "widgets/companies/company_icons.h"

#include <QDate>
#include <QFrame>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace orlumo {

class DialogOverlay;

// Puts a coloured icon before the dialog's title.
void putIconBeforeTitle(DialogOverlay *dialog, CompanyIcon icon, const QColor &color);

// A text in both languages; the current language picks one where it is shown.
struct BiText {
    QString arabic;
    QString english;
    QString text() const;
    bool isEmpty() const { return arabic.isEmpty() && english.isEmpty(); }
};

// A card holding one part of the form: a head with icon, title, help line and optional warning, the
// add and import buttons, and a body that opens and closes.
class EditorSection : public QFrame {
    Q_OBJECT
public:
    struct Options {
        bool hasAdd = false;
        bool hasImport = false;
        bool initiallyExpanded = false;
        BiText warning;
        BiText addName;    // what a screen reader calls the add button ("Add worker")
        BiText importName; // and the import button
    };
    EditorSection(const QString &name, CompanyIcon icon, BiText title, BiText help, const Options &options,
                  QWidget *parent = nullptr);

    QVBoxLayout *content() const { return _content; }
    bool isExpanded() const { return _expanded; }
    void setExpanded(bool expanded);
    // Title size, body inset and the gap below follow the window's width.
    void adaptToWidth(int windowWidth);
    // The head's last control: the cards of the body follow it in the Tab order.
    QWidget *headEnd() const;

signals:
    void addRequested();
    void importRequested();

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyColors();

    void nameButtons();

    BiText _titleText;
    BiText _helpText;
    BiText _addName;
    BiText _importName;
    BiText _warningText;
    QWidget *_head;
    QLabel *_title;
    QLabel *_help;
    QLabel *_warning = nullptr;
    QPushButton *_add = nullptr;
    QToolButton *_import = nullptr;
    QToolButton *_toggle;
    QWidget *_body;
    QVBoxLayout *_content;
    bool _expanded = false;
};

// One login, licence or worker entry: "<kind> #<position>", a delete button and the fields.
class EntryCard : public QFrame {
    Q_OBJECT
public:
    EntryCard(const QString &name, CompanyIcon icon, const QColor &iconColor, BiText kind, const QString &uiId,
              QWidget *parent = nullptr);

    QString uiId() const { return _uiId; }
    int number() const { return _number; }
    void setNumber(int number);
    QVBoxLayout *fields() const { return _fields; }

signals:
    void removeRequested(const QString &uiId);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void retranslate();

    QString _uiId;
    BiText _kind;
    int _number = 1;
    QLabel *_label;
    QToolButton *_delete;
    QVBoxLayout *_fields;
};

// A bordered box showing a date (or a prompt) that opens the date picker from 1 January 2000 to
// 31 December 2050, with a clear button while a date is set.
class DateTile : public QWidget {
    Q_OBJECT
public:
    DateTile(const QString &name, BiText prompt, BiText caption, QWidget *parent = nullptr);

    std::optional<QDate> date() const { return _date; }
    void setDate(const std::optional<QDate> &date);
    // Called with the picked date, or with none when the date is cleared.
    std::function<void(std::optional<QDate>)> onChanged;

    static QDate firstDate() { return QDate(2000, 1, 1); }
    static QDate lastDate() { return QDate(2050, 12, 31); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    void openPicker();

    BiText _prompt;
    BiText _caption;
    std::optional<QDate> _date;
    QFrame *_box;
    QLabel *_text;
    QToolButton *_clear;
};

// The worker's documents as a read-only list: "Added Documents (n)" and one row per document.
class WorkerDocumentsList : public QFrame {
    Q_OBJECT
public:
    explicit WorkerDocumentsList(QWidget *parent = nullptr);
    void setDocuments(const kovra::Value &documents);
    int count() const { return _count; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void rebuild();

    kovra::Value _documents;
    int _count = 0;
};

} // namespace orlumo

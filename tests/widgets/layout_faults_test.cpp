// The layout check the picture tests rely on must itself see the faults it is there for.
#include "support/looks.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

TEST(LayoutFaults, SeesAChildOutsideItsParentAndTextCutShort)
{
    QWidget root;
    root.resize(200, 100);
    auto *fits = new QLabel(QStringLiteral("ok"), &root);
    fits->setGeometry(0, 0, 100, 30);
    // A clean layout must give an empty list first, otherwise the faults counted below could come
    // from the check itself.
    EXPECT_EQ(orlumo::test::layoutFaults(&root), QStringList());

    auto *cut = new QLabel(QStringLiteral("a label whose words need far more room than it has"), &root);
    cut->setObjectName(QStringLiteral("cut"));
    // The label stays inside the root, so its only fault is the text, which cannot fit in 60
    // pixels.
    cut->setGeometry(0, 30, 60, 30);
    auto *outside = new QPushButton(QStringLiteral("x"), &root);
    outside->setObjectName(QStringLiteral("outside"));
    // Reaches x 240 and y 110 in a root of 200 by 100, while its one letter still has room.
    outside->setGeometry(180, 80, 60, 30);
    const QStringList faults = orlumo::test::layoutFaults(&root);
    // An assertion, because the lines below index the list. They also expect the faults in the
    // order the widgets were made.
    ASSERT_EQ(faults.size(), 2) << faults.join(u'\n').toStdString();
    EXPECT_TRUE(faults[0].contains(u"'cut' cuts its text short"));
    EXPECT_TRUE(faults[1].contains(u"'outside' reaches outside"));
}

TEST(LayoutFaults, SeesWrappedLinesAndAClosedComboBoxCutShort)
{
    QWidget root;
    root.resize(300, 200);
    auto *lines =
        new QLabel(QStringLiteral("a wrapping label whose words take three or four lines at this width"), &root);
    lines->setObjectName(QStringLiteral("lines"));
    lines->setWordWrap(true);
    auto *combo = new QComboBox(&root);
    combo->setObjectName(QStringLiteral("combo"));
    combo->addItem(QStringLiteral("an entry that needs its room"));
    const int tall = lines->heightForWidth(120);
    // More than two lines are needed so that half the height, used below, surely loses text.
    ASSERT_GT(tall, 2 * lines->fontMetrics().height()) << "the label wraps";
    lines->setGeometry(0, 0, 120, tall);
    combo->setGeometry(0, 150, combo->sizeHint().width(), combo->sizeHint().height());
    EXPECT_EQ(orlumo::test::layoutFaults(&root), QStringList());

    lines->resize(120, tall / 2);
    // Only the width shrinks; the height stays at its hint, so the combo box gives one fault, for
    // its text.
    combo->resize(70, combo->height());
    const QStringList faults = orlumo::test::layoutFaults(&root);
    ASSERT_EQ(faults.size(), 2) << faults.join(u'\n').toStdString();
    EXPECT_TRUE(faults[0].contains(u"'lines' cuts its lines short"));
    EXPECT_TRUE(faults[1].contains(u"'combo' cuts its text short"));
}

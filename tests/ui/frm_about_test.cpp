#include "frm_about.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

class frm_about_test : public QObject {
    Q_OBJECT

private slots:
    void showsTheVersionLineInWhiteOverThePicture()
    {
        frm_about about;
        about.ensurePolished();
        const auto* version = about.findChild<QLabel*>("version");
        const auto* picture = about.findChild<QLabel*>("picture");
        QVERIFY(version != nullptr && picture != nullptr);
        QCOMPARE(version->text(), QStringLiteral("Velmux, version 1.4, Inofficial Beta Release"));
        QCOMPARE(version->palette().color(version->foregroundRole()), QColor(Qt::white));
        QVERIFY(!version->autoFillBackground());
        QVERIFY(!picture->pixmap().isNull());
        QVERIFY(picture->geometry().contains(version->geometry()));
        // Drawn later, so on top.
        QVERIFY(picture->parentWidget()->children().indexOf(version) >
                picture->parentWidget()->children().indexOf(picture));
    }

    void onlyCloseCanBePressed()
    {
        frm_about about;
        const std::pair<const char*, const char*> disabled[] = {
            {"cmd_donation", "make donation"}, {"cmd_email", "send e-mail"}, {"cmd_website", "visit web-site"}};
        for (const auto& [name, text] : disabled) {
            auto* button = about.findChild<QPushButton*>(name);
            QVERIFY2(button != nullptr, name);
            QCOMPARE(button->text(), QString::fromLatin1(text));
            QVERIFY2(!button->isEnabled(), name);
        }
        const auto* close = about.findChild<QPushButton*>("cmd_close");
        QVERIFY(close != nullptr);
        QCOMPARE(close->text(), QStringLiteral("close"));
        QVERIFY(close->isEnabled());
    }

    void buttonsRunLeftToRight()
    {
        frm_about about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        int left = -1;
        for (const char* name : {"cmd_donation", "cmd_email", "cmd_website", "cmd_close"}) {
            const auto* button = about.findChild<QPushButton*>(name);
            QVERIFY2(button->geometry().left() > left, name);
            left = button->geometry().left();
            QVERIFY2(button->geometry().top() > about.findChild<QLabel*>("picture")->geometry().bottom(), name);
        }
    }

    void closeEndsTheModalDisplay()
    {
        frm_about about;
        QCOMPARE(about.windowTitle(), QStringLiteral(" About Velmux 1.4 ..."));
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QCOMPARE(QApplication::activeModalWidget(), &about);

        QTest::mouseClick(about.findChild<QPushButton*>("cmd_close"), Qt::LeftButton);
        QVERIFY(about.isHidden());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);

        // Kept: shown again unchanged.
        about.show();
        QCOMPARE(QApplication::activeModalWidget(), &about);
        about.close();
        QVERIFY(about.isHidden());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    void isAFixedToolWindowCentredOnTheScreen()
    {
        frm_about about;
        QCOMPARE(about.windowType(), Qt::Tool);
        QVERIFY(!about.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!about.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QCOMPARE(about.minimumSize(), about.maximumSize());
        QWidget owner;
        frm_about owned(&owner);
        owned.show();
        // Within the width of the window's decoration, which the platform adds around it.
        QVERIFY((owned.geometry().center() - owned.screen()->availableGeometry().center()).manhattanLength() <= 8);
    }
};

QTEST_MAIN(frm_about_test)
#include "frm_about_test.moc"

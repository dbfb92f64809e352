/*
 * Checks the About window alone and as the main window opens it, finding its parts by object name
 * and clicking them as a user would. Every test builds its own windows, so none relies on another
 * having run. Modality is read from QApplication, which also shows when a closed window has given
 * control back.
 */
#include "ui/frm_about.h"
#include "ui/frm_main.h"

#include "flow/mod_dpg.h"
#include "scripted_dialogs.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QtTest>

namespace {

// A click on the main window's "Help" menu title as the window system delivers it, so that a modal
// window can block it.
void click_help_menu(frm_main& main_window)
{
    // The menu's title is an action in the menu bar, and its rectangle is in the menu bar's
    // coordinates; mapTo turns that into the window's. windowHandle() is null until the window has
    // been shown, so show it first.
    const auto* help = main_window.findChild<QMenu*>("mnu_help");
    const QPoint in_menu_bar = main_window.menuBar()->actionGeometry(help->menuAction()).center();
    QTest::mouseClick(main_window.windowHandle(), Qt::LeftButton, {},
                      main_window.menuBar()->mapTo(&main_window, in_menu_bar));
}

} // namespace

class frm_about_test : public QObject {
    Q_OBJECT

private slots:
    void showsTheVersionLineInWhiteOverThePicture()
    {
        frm_about about;
        // The window is not shown in this test; this settles style and palette, which would
        // otherwise wait for the first show.
        about.ensurePolished();
        const auto* version = about.findChild<QLabel*>("version");
        const auto* picture = about.findChild<QLabel*>("picture");
        QVERIFY(version != nullptr && picture != nullptr);
        QCOMPARE(version->text(), QStringLiteral("Velmux, version 1.4, Inofficial Beta Release"));
        QCOMPARE(version->palette().color(version->foregroundRole()), QColor(Qt::white));
        QVERIFY(!version->autoFillBackground());
        QVERIFY(!picture->pixmap().isNull());
        // Both rectangles are relative to the label's parent, so this holds only while the two
        // share one. The order check below fails otherwise too, as indexOf gives -1.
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
        // Starts at -1 so that a first button at 0 passes; each next one must begin further right
        // than the one before.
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
        // show() returns at once, unlike exec(), so the modality seen here belongs to the window
        // itself.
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
        // Equal limits leave the user no size to drag to.
        QCOMPARE(about.minimumSize(), about.maximumSize());
        QWidget owner;
        // With an owner the window could be centred on that; the check below is against the
        // screen's free area, with horizontal and vertical distance added together.
        frm_about owned(&owner);
        owned.show();
        // Within the width of the window's decoration, which the platform adds around it.
        QVERIFY((owned.geometry().center() - owned.screen()->availableGeometry().center()).manhattanLength() <= 8);
    }

    void aboutBlocksTheMainWindowsMenusUntilClose()
    {
        velmux_test::scripted_dialogs dialogs;
        flow::mod_dpg module(dialogs);
        frm_main main_window(module);
        main_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main_window));

        main_window.findChild<QAction*>("mnu_help_about")->trigger();
        auto* about = main_window.findChild<frm_about*>();
        QVERIFY(about != nullptr);
        QVERIFY(about->isVisible());
        QCOMPARE(QApplication::activeModalWidget(), about);
        // The same click is made twice: here it must open nothing, and after Close it must open
        // the menu. The second proves that the first was blocked and had not missed the title.
        click_help_menu(main_window);
        QCOMPARE(QApplication::activePopupWidget(), nullptr);

        QTest::mouseClick(about->findChild<QPushButton*>("cmd_close"), Qt::LeftButton);
        QVERIFY(about->isHidden());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        click_help_menu(main_window);
        QCOMPARE(QApplication::activePopupWidget(), main_window.findChild<QMenu*>("mnu_help"));
        // An open menu takes the input, so it is closed before About is asked for again.
        QApplication::activePopupWidget()->close();

        // Kept for the next About, unchanged.
        main_window.findChild<QAction*>("mnu_help_about")->trigger();
        // One window and the same pointer: the second About reuses the first instead of adding
        // another child.
        QCOMPARE(main_window.findChildren<frm_about*>(), QList<frm_about*>{about});
        QCOMPARE(QApplication::activeModalWidget(), about);
        about->close();
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }
};

// Makes the QApplication and runs the slots. The moc file is included because the class with
// Q_OBJECT is defined in this source file.
QTEST_MAIN(frm_about_test)
#include "frm_about_test.moc"

#pragma once

#include "flow/card_places.h"
#include "flow/job.h"

#include <QDBusConnection>
#include <QWidget>

#include <memory>
#include <set>
#include <string>

class QTreeWidgetItem;
class card_monitor;
class job_runner;

namespace flow {
class dialog_service;
}

namespace Ui {
class card_panel;
}

// The side list beside the library's table: "This computer", with the folder opened and the folders the
// user adds, and "Cards", with the cards UDisks2 has mounted from drives that can be taken out and the
// folders the user picks as cards. For the card chosen it shows its label, mount point, file system,
// space and player (which the user can set, remembered per volume), and offers Eject where UDisks2
// mounted it. Choosing a place asks the library to list it; a card that leaves the list says so. What
// the user added and set is kept in the settings.
class card_panel : public QWidget {
    Q_OBJECT

public:
    explicit card_panel(QWidget* parent = nullptr);
    ~card_panel() override;

    // The messages, the folder dialog and the program's jobs; before start().
    void set_dialogs(flow::dialog_service& dialogs) { dialogs_ = &dialogs; }
    // Reads what was remembered, and follows UDisks2 on `bus` from now on.
    void start(const QDBusConnection& bus = QDBusConnection::systemBus());

    // The folder the library opened (File > Open Folder, the command line): listed first, and chosen.
    void set_opened_folder(const std::string& folder);
    const flow::card_places& places() const { return places_; }
    // The place chosen: the folder the library lists; empty when none is.
    std::string chosen_folder() const;
    // The card chosen; nullptr when a folder of this computer, or nothing, is.
    const flow::card_place* chosen_card() const;

    // Eject of the card listed at `folder`, as the button and the list's menu ask it: refused with the
    // reason while a send holds the card; the outcome in the status line, a failure in a message too.
    void eject(const std::string& folder);
    bool ejecting() const;

    // The card's folder for videos: the one remembered, or (the first time, or with `ask_again`) one the
    // user picks on the card, then remembered; empty when the user cancels.
    std::string video_folder_for(const flow::card_place& place, bool ask_again = false);

    // Space and players looked at again (after a send).
    void measure();
    // A folder used as a card, as Use a Folder as a Card... picks it; chosen, and listed by the library.
    void use_folder_as_card(const std::string& folder);

signals:
    // A place was chosen: the library lists `folder`.
    void folder_chosen(const QString& folder);
    // The card that listed `folder` left the list; `line` says so.
    void card_gone(const QString& folder, const QString& line);
    // The list of cards, or a card's space or player, changed.
    void cards_changed();
    // Send Files to Card..., from a card's menu.
    void send_files_asked(const QString& folder);
    // The card at `folder` is about to be ejected.
    void ejecting_card(const QString& folder);

private:
    void cards_found();
    void lost(const std::vector<flow::card_place>& gone);
    void fill_list();
    void show_chosen();
    void update_eject();
    void player_picked(int index);
    void add_folder();
    void add_card_folder();
    void remove_chosen();
    void show_menu(const QPoint& at);
    void save() const;
    void choose(const std::string& folder);

    std::unique_ptr<Ui::card_panel> ui_;
    flow::dialog_service* dialogs_ = nullptr;
    card_monitor* monitor_ = nullptr;
    std::unique_ptr<job_runner> jobs_;
    flow::job_table::watch_handle busy_watch_;
    flow::card_places places_;
    QTreeWidgetItem* computer_ = nullptr;
    QTreeWidgetItem* cards_ = nullptr;
    std::string chosen_;
    // Mount points of cards being ejected, and of those ejected that UDisks2 has not yet taken away.
    std::set<std::string> ejecting_;
    std::set<std::string> ejected_;
    bool filling_ = false;
};

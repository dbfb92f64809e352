/*
 * Keeps the tree of folders and cards, and the details and Eject button of the one chosen, in step
 * with places_. News from UDisks2, a timer and the user goes into places_ first; then fill_list()
 * rebuilds the tree, show_chosen() the details, and signals tell the library. chosen_ holds the
 * choice as a folder path, so it outlives the rows, which are deleted at each refill. Two sets of
 * mount points follow an eject from its start until the card leaves the list. The dialogs must be
 * set before start(), which does nothing without them.
 */
#include "card_panel.h"

#include "card_monitor.h"
#include "job_runner.h"
#include "qt_text.h"
#include "qt_udisks.h"
#include "ui_card_panel.h"

#include "card/messages.h"
#include "flow/card_eject.h"
#include "flow/dialog_service.h"
#include "flow/dialog_texts.h"

#include <QFileDialog>
#include <QMenu>
#include <QPointer>
#include <QSettings>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>

namespace {

// Each row carries its folder path under folder_role; that path, not the row or its text, is what
// leads back to an entry of places_.
constexpr int folder_role = Qt::UserRole;
constexpr int card_role = Qt::UserRole + 1;

// The keys under which save() writes and start() reads; with a key changed, what users have stored
// under the old one is no longer found.
const QString computer_folders_key = QStringLiteral("cards/computer_folders");
const QString picked_folders_key = QStringLiteral("cards/picked_folders");
const QString players_key = QStringLiteral("cards/players");
const QString video_folders_key = QStringLiteral("cards/video_folders");

// A folder used as a card that is taken out (a reader UDisks2 does not see) is noticed this often.
constexpr std::chrono::milliseconds look_again{3000};

QStringList texts_of(const std::vector<std::string>& values)
{
    QStringList texts;
    for (const auto& value : values) {
        texts << from_utf8(value);
    }
    return texts;
}

// The reverse of save(). A player is stored by its profile's name, and a name find_player() does
// not know is skipped, so that card has no player set and the next save() drops the entry.
flow::card_memory remembered()
{
    const QSettings settings;
    flow::card_memory memory;
    const auto players = settings.value(players_key).toMap();
    for (auto player = players.cbegin(); player != players.cend(); ++player) {
        if (const auto id = dpg::find_player(to_utf8(player.value().toString()))) {
            memory.players[to_utf8(player.key())] = *id;
        }
    }
    const auto folders = settings.value(video_folders_key).toMap();
    for (auto folder = folders.cbegin(); folder != folders.cend(); ++folder) {
        memory.video_folders[to_utf8(folder.key())] = to_utf8(folder.value().toString());
    }
    return memory;
}

// What the list shows, to tell whether it must be filled again.
QString list_text(const flow::card_places& places)
{
    QString text;
    for (const auto& folder : places.folders()) {
        text += from_utf8(folder) + QLatin1Char('\n');
    }
    for (const auto& place : places.cards()) {
        for (const auto& [caption, value] : flow::card_details(place)) {
            text += from_utf8(caption + value);
        }
        // The mark for an absent card makes the text differ even when its details stay the same,
        // so a card that comes or goes still causes a refill.
        text += place.present ? QStringLiteral("\n") : QStringLiteral("-\n");
    }
    return text;
}

} // namespace

card_panel::card_panel(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::card_panel>())
{
    ui_->setupUi(this);
    // Entry 0 stands for no player set by the user, which puts profile i at entry i + 1;
    // show_chosen() and player_picked() both count on this shift.
    ui_->player->addItem(QStringLiteral("As its folders tell"));
    for (const auto& profile : dpg::player_profiles()) {
        ui_->player->addItem(from_utf8(profile.name));
        ui_->player->setItemData(ui_->player->count() - 1, from_utf8(profile.description), Qt::ToolTipRole);
    }
    computer_ = new QTreeWidgetItem(ui_->places, {QStringLiteral("This computer")});
    cards_ = new QTreeWidgetItem(ui_->places, {QStringLiteral("Cards")});
    for (auto* heading : {computer_, cards_}) {
        // Enabled but not selectable: a heading can be unfolded, yet is no place to choose.
        heading->setFlags(Qt::ItemIsEnabled);
        auto font = heading->font(0);
        font.setBold(true);
        heading->setFont(0, font);
        heading->setExpanded(true);
    }
    connect(ui_->places, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // Headings have no parent item and stand for no folder, so making one current leaves the
        // choice as it was.
        if (filling_ || item == nullptr || item->parent() == nullptr) {
            return;
        }
        chosen_ = to_utf8(item->data(0, folder_role).toString());
        show_chosen();
        emit folder_chosen(from_utf8(chosen_));
    });
    connect(ui_->places, &QTreeWidget::customContextMenuRequested, this, &card_panel::show_menu);
    // activated comes only from the user's pick, not from setCurrentIndex(), so show_chosen() can
    // set the entry without storing a player.
    connect(ui_->player, qOverload<int>(&QComboBox::activated), this, &card_panel::player_picked);
    connect(ui_->eject_button, &QPushButton::clicked, this, [this] { eject(chosen_); });
    connect(ui_->add_folder, &QPushButton::clicked, this, &card_panel::add_folder);
    connect(ui_->add_card_folder, &QPushButton::clicked, this, &card_panel::add_card_folder);
    connect(ui_->remove_place, &QPushButton::clicked, this, &card_panel::remove_chosen);
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &card_panel::measure);
    timer->start(look_again);
    show_chosen();
}

card_panel::~card_panel()
{
    // An eject's end reaches into the panel: it is waited for before the panel goes.
    jobs_.reset();
}

void card_panel::start(const QDBusConnection& bus)
{
    // A second call changes nothing. The check for dialogs_ comes first because the job runner and
    // the watch below both take the job table from it.
    if (monitor_ != nullptr || dialogs_ == nullptr) {
        return;
    }
    jobs_ = std::make_unique<job_runner>(dialogs_->jobs());
    // Whether an eject is refused depends on the jobs that run, so the button is settled anew when
    // the job table tells of a change.
    busy_watch_ = dialogs_->jobs().watch([this] { update_eject(); });
    // This replaces the whole of places_, so it has to come before the stored folders are added
    // and before the monitor can report cards.
    places_ = flow::card_places(remembered());
    const QSettings settings;
    for (const auto& folder : settings.value(computer_folders_key).toStringList()) {
        places_.add_folder(to_utf8(folder));
    }
    for (const auto& folder : settings.value(picked_folders_key).toStringList()) {
        places_.keep_picked(to_utf8(folder));
    }
    monitor_ = new card_monitor(bus, this);
    // Connected before the monitor starts, so that its first answer is not missed.
    connect(monitor_, &card_monitor::cardsChanged, this, &card_panel::cards_found);
    monitor_->start();
    // Shows the stored folders at once, without waiting for UDisks2 to answer.
    fill_list();
}

void card_panel::set_opened_folder(const std::string& folder)
{
    places_.set_opened_folder(folder);
    fill_list();
    choose(folder);
}

std::string card_panel::chosen_folder() const
{
    return chosen_;
}

const flow::card_place* card_panel::chosen_card() const
{
    return chosen_.empty() ? nullptr : places_.find(chosen_);
}

// Moves the choice without emitting folder_chosen, as the tree's signals are blocked meanwhile; a
// caller that wants the library to list the folder emits it itself. chosen_ is set even if no row
// has that folder.
void card_panel::choose(const std::string& folder)
{
    chosen_ = folder;
    for (auto* heading : {computer_, cards_}) {
        for (int i = 0; i < heading->childCount(); ++i) {
            auto* item = heading->child(i);
            if (to_utf8(item->data(0, folder_role).toString()) == folder) {
                const QSignalBlocker quiet(ui_->places);
                ui_->places->setCurrentItem(item);
            }
        }
    }
    show_chosen();
}

void card_panel::cards_found()
{
    // lost() runs before the refill, so a choice that went with its card is already cleared when
    // the rows are built and the current one is looked for.
    lost(places_.set_found(monitor_->cards()));
    fill_list();
    emit cards_changed();
}

void card_panel::lost(const std::vector<flow::card_place>& gone)
{
    // erase() both tests and uses up the mark of a finished eject, so a later loss of a card at
    // the same mount point is not put down to that eject.
    for (const auto& place : gone) {
        // UDisks2 may tell that the card is unmounted before the eject has powered it off.
        const bool was_ejected =
            ejected_.erase(place.card.where.mount_point) != 0 || ejecting_.count(place.card.where.mount_point) != 0;
        // The choice is kept while places_ still has an entry for the folder, and cleared only
        // when none is left.
        if (flow::path_within(chosen_, place.folder) && !places_.find(place.folder)) {
            chosen_.clear();
        }
        emit card_gone(from_utf8(place.folder), from_utf8(flow::card_gone_line(place, was_ejected)));
    }
}

void card_panel::fill_list()
{
    filling_ = true;
    const QSignalBlocker quiet(ui_->places);
    // takeChildren() hands the items over to the caller, so they must be deleted here.
    qDeleteAll(computer_->takeChildren());
    qDeleteAll(cards_->takeChildren());
    QTreeWidgetItem* current = nullptr;
    const auto add = [&](QTreeWidgetItem* heading, const QString& text, const std::string& folder, bool is_card,
                         QStyle::StandardPixmap icon) {
        auto* item = new QTreeWidgetItem(heading, {text});
        item->setData(0, folder_role, from_utf8(folder));
        item->setData(0, card_role, is_card);
        item->setIcon(0, style()->standardIcon(icon));
        item->setToolTip(0, from_utf8(folder));
        // The rows are new at each refill; the one whose folder equals chosen_ becomes current
        // again.
        if (folder == chosen_) {
            current = item;
        }
        return item;
    };
    for (const auto& folder : places_.folders()) {
        const auto path = io::to_fs_path(folder);
        // A path that ends in no file name, such as "/", is shown whole; "/home/films" is shown as
        // "films".
        const auto name = io::to_utf8(path.has_filename() ? path.filename() : path);
        add(computer_, from_utf8(name), folder, false, QStyle::SP_DirIcon);
    }
    for (const auto& place : places_.cards()) {
        const auto second = place.present ? flow::space_text(place.card) : std::string("not there now");
        auto* item = add(cards_, from_utf8(place.card.label + "\n" + second), place.folder, true,
                         place.card.ejectable() ? QStyle::SP_DriveFDIcon : QStyle::SP_DirLinkIcon);
        if (!place.present) {
            item->setDisabled(true);
        }
    }
    if (cards_->childCount() == 0) {
        auto* none = new QTreeWidgetItem(cards_, {monitor_ != nullptr && !monitor_->available()
                                                      ? QStringLiteral("None found (no UDisks2 here)")
                                                      : QStringLiteral("None found")});
        // With no flags the line cannot be selected, and having no card_role it gets no menu
        // either.
        none->setFlags(Qt::NoItemFlags);
    }
    // With no row for chosen_ this is null, which leaves the tree without a current item.
    ui_->places->setCurrentItem(current);
    filling_ = false;
    show_chosen();
}

void card_panel::show_chosen()
{
    const auto* place = chosen_card();
    ui_->details->setVisible(place != nullptr);
    ui_->player_caption->setVisible(place != nullptr);
    ui_->player->setVisible(place != nullptr);
    // Only what the user added can be removed: a card picked as a folder, or a folder among
    // added_folders().
    ui_->remove_place->setEnabled((place != nullptr && place->picked) ||
                                  std::find(places_.added_folders().begin(), places_.added_folders().end(), chosen_) !=
                                      places_.added_folders().end());
    if (place != nullptr) {
        QStringList lines;
        for (const auto& [caption, value] : flow::card_details(*place)) {
            lines << from_utf8(caption + ": " + value);
        }
        ui_->details->setText(lines.join(QLatin1Char('\n')));
        int index = 0;
        // Only a player the user set is shown by name; one found in another way leaves entry 0.
        // With the third profile set, i is 2 and the entry is 3.
        if (place->card.player_from == card::player_source::chosen) {
            const auto profiles = dpg::player_profiles();
            for (std::size_t i = 0; i < profiles.size(); ++i) {
                if (profiles[i].id == place->card.player) {
                    index = static_cast<int>(i) + 1;
                }
            }
        }
        ui_->player->setCurrentIndex(index);
    }
    update_eject();
}

void card_panel::update_eject()
{
    const auto* place = chosen_card();
    // Where UDisks2 did not mount it (a folder used as a card), there is no eject to offer.
    const bool offered = place != nullptr && place->card.ejectable();
    ui_->eject_button->setVisible(offered);
    if (!offered || dialogs_ == nullptr) {
        return;
    }
    // Checked before eject_refusal(), so the tooltip names the eject under way rather than a
    // reason for refusing one.
    if (ejecting_.count(place->card.where.mount_point) != 0) {
        ui_->eject_button->setEnabled(false);
        ui_->eject_button->setToolTip(QStringLiteral("Being ejected"));
        return;
    }
    const auto refusal = flow::eject_refusal(dialogs_->jobs(), *place);
    ui_->eject_button->setEnabled(!refusal);
    ui_->eject_button->setToolTip(
        refusal
            ? from_utf8(*refusal)
            : QStringLiteral("Write out everything, unmount %1 and power it off").arg(from_utf8(place->card.label)));
}

bool card_panel::ejecting() const
{
    return !ejecting_.empty();
}

void card_panel::eject(const std::string& folder)
{
    const auto* found = places_.find(folder);
    // jobs_ is made in start() together with monitor_, so this check also covers the use of
    // monitor_ below. A mount point already in ejecting_ is not ejected twice.
    if (found == nullptr || dialogs_ == nullptr || jobs_ == nullptr ||
        ejecting_.count(found->card.where.mount_point) != 0) {
        return;
    }
    // A copy, not the pointer: the job ends after this call has returned, and places_ may have
    // changed or lost the entry by then.
    const auto place = *found;
    if (const auto refusal = flow::eject_refusal(dialogs_->jobs(), place)) {
        flow::show_error(*dialogs_, *refusal);
        return;
    }
    const auto mount_point = place.card.where.mount_point;
    // What the library reads of the card stops first: a file held open would keep it from unmounting.
    emit ejecting_card(from_utf8(place.folder));
    auto job = flow::card_eject_job(
        place, std::make_shared<qt_udisks_client>(monitor_->bus()),
        [this, panel = QPointer<card_panel>(this), place, mount_point](const card::eject_outcome& outcome) {
            // The guard comes before any use of a member, since the callback also holds a plain
            // this.
            if (!panel) {
                return;
            }
            ejecting_.erase(mount_point);
            const auto line = from_utf8(flow::eject_message(outcome, place));
            ui_->status_line->setText(line);
            if (outcome.ok()) {
                // The line that the card was taken away comes when UDisks2 tells it.
                if (places_.find(place.folder) != nullptr) {
                    ejected_.insert(mount_point);
                }
            } else {
                flow::show_error(*dialogs_, to_utf8(line));
            }
            update_eject();
        });
    // Marked before the job starts, so that the mark is there for the callback to erase however
    // soon the job ends. A start that returns 0 began nothing, and the mark is taken back.
    ejecting_.insert(mount_point);
    if (jobs_->start(std::move(job)) == 0) {
        ejecting_.erase(mount_point);
        flow::show_error(*dialogs_, flow::eject_while_working_line(place));
        return;
    }
    ui_->status_line->setText(QStringLiteral("Ejecting %1...").arg(from_utf8(place.card.label)));
    update_eject();
}

std::string card_panel::video_folder_for(const flow::card_place& place, bool ask_again)
{
    // Without ask_again a remembered folder is returned with no dialog, so a repeated send does
    // not ask.
    if (!ask_again) {
        if (auto remembered = places_.video_folder(place); !remembered.empty()) {
            return remembered;
        }
    }
    if (dialogs_ == nullptr) {
        return {};
    }
    // Asked again, the dialog opens at the folder remembered so far; otherwise at the card's own
    // folder.
    const auto start = ask_again && !places_.video_folder(place).empty() ? places_.video_folder(place) : place.folder;
    const auto folder =
        dialogs_->folder_dialog("Send to " + place.card.label + ": the folder on the card for the videos", start);
    if (folder.empty()) {
        return {};
    }
    // A folder that is not on the card is refused and not saved; the caller gets an empty string,
    // the same as after a cancel.
    if (!places_.set_video_folder(place, folder)) {
        flow::show_error(*dialogs_, folder + " is not on " + place.card.label + " (" + place.folder +
                                        "); pick a folder on the card");
        return {};
    }
    save();
    return folder;
}

void card_panel::measure()
{
    // Reading a card's folders while it is unmounted could keep it busy.
    if (!ejecting_.empty()) {
        return;
    }
    // The shown text is compared before and after, so a timer tick that finds nothing new neither
    // rebuilds the tree nor emits cards_changed.
    const auto before = list_text(places_);
    lost(places_.measure());
    if (list_text(places_) != before) {
        fill_list();
        emit cards_changed();
    }
}

void card_panel::player_picked(int index)
{
    const auto* place = chosen_card();
    if (place == nullptr) {
        return;
    }
    std::optional<dpg::player_id> player;
    // Entry 0 leaves player empty, which withdraws the user's setting; entry 3 gives profile 2,
    // undoing the shift made when the box was filled.
    if (index > 0) {
        player = dpg::player_profiles()[static_cast<std::size_t>(index - 1)].id;
    }
    places_.set_player(place->key, player);
    save();
    fill_list();
    emit cards_changed();
}

void card_panel::add_folder()
{
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Add a folder of this computer"));
    if (folder.isEmpty()) {
        return;
    }
    const auto chosen = to_utf8(QDir::toNativeSeparators(folder));
    places_.add_folder(chosen);
    save();
    fill_list();
    // choose() is silent, so folder_chosen is emitted by hand after it. It follows fill_list()
    // because the new folder has no row to make current before that.
    choose(chosen);
    emit folder_chosen(from_utf8(chosen));
}

void card_panel::add_card_folder()
{
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Use a folder as a card (a card reader's drive, or a folder standing in for a card)"));
    if (folder.isEmpty()) {
        return;
    }
    use_folder_as_card(to_utf8(QDir::toNativeSeparators(folder)));
}

void card_panel::use_folder_as_card(const std::string& chosen)
{
    // A value returned here is the reason the folder was not taken; then nothing is saved and the
    // choice stays as it was.
    if (const auto status = places_.add_picked(chosen)) {
        if (dialogs_ != nullptr) {
            flow::show_error(*dialogs_, *status);
        }
        return;
    }
    save();
    fill_list();
    // The folder may be a card UDisks2 shows already: it is then that card.
    choose(places_.find(chosen) != nullptr ? places_.find(chosen)->folder : chosen);
    emit cards_changed();
    emit folder_chosen(from_utf8(chosen_));
}

void card_panel::remove_chosen()
{
    const auto* place = chosen_card();
    // A picked card and an added folder are kept in separate lists of places_, so the kind of the
    // chosen place decides which one to take it from.
    if (place != nullptr && place->picked) {
        places_.remove_picked(place->folder);
    } else {
        places_.remove_folder(chosen_);
    }
    save();
    fill_list();
    emit cards_changed();
}

void card_panel::show_menu(const QPoint& at)
{
    auto* item = ui_->places->itemAt(at);
    // Only rows under Cards with card_role set get a menu, which leaves out the headings, the
    // computer's folders and the "None found" line.
    if (item == nullptr || item->parent() != cards_ || !item->data(0, card_role).toBool()) {
        return;
    }
    // The actions capture this path by value and not the place, because events are still handled
    // while the menu is open and a card may leave places_ meanwhile.
    const auto folder = to_utf8(item->data(0, folder_role).toString());
    const auto* place = places_.find(folder);
    if (place == nullptr) {
        return;
    }
    QMenu menu(this);
    menu.addAction(QStringLiteral("Send Files to Card..."), this,
                   [this, folder] { emit send_files_asked(from_utf8(folder)); });
    if (place->card.ejectable()) {
        // Offered even while a send runs: asked then, it says why it cannot be done.
        menu.addAction(QStringLiteral("Eject"), this, [this, folder] { eject(folder); });
    }
    if (place->picked) {
        menu.addAction(QStringLiteral("Remove from the List"), this, [this, folder] {
            places_.remove_picked(folder);
            save();
            fill_list();
            emit cards_changed();
        });
    }
    // The position is relative to the tree's viewport, as itemAt() takes it, so it is mapped from
    // there and not from the panel.
    menu.exec(ui_->places->viewport()->mapToGlobal(at));
}

// Writes all four keys whole from places_, so an entry removed there also goes from the settings.
// It has to be called after places_ is changed.
void card_panel::save() const
{
    QSettings settings;
    settings.setValue(computer_folders_key, texts_of(places_.added_folders()));
    settings.setValue(picked_folders_key, texts_of(places_.picked_folders()));
    QVariantMap players;
    for (const auto& [key, player] : places_.memory().players) {
        // Stored by name, which remembered() looks up again with find_player().
        players.insert(from_utf8(key), from_utf8(dpg::player(player).name));
    }
    settings.setValue(players_key, players);
    QVariantMap folders;
    for (const auto& [key, folder] : places_.memory().video_folders) {
        folders.insert(from_utf8(key), from_utf8(folder));
    }
    settings.setValue(video_folders_key, folders);
}

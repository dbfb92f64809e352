#pragma once

#include "flow/card_places.h"
#include "flow/card_send.h"

#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTimer;
class job_runner;

namespace flow {
class dialog_service;
}

namespace Ui {
class frm_send;
}

// Send to Card: DPG files and videos sent to a folder of a card. The plan comes first, before anything is
// written: each file's name on the card (and why it differs), its size, whether it is copied, rebuilt,
// converted for the card's player or refused with the check's sentence, the space needed against the
// card's free space, and with Fit to card the one bitrate of the videos and the space kept free. Send
// runs the plan as a job that holds the card, with progress for the file and for all of them by their
// length, and Cancel; what was sent is listed as it comes and summed up at the end. Closing the window
// while a send runs only hides it.
class frm_send : public QWidget {
    Q_OBJECT

public:
    frm_send(flow::dialog_service& dialogs, flow::card_send_tools tools, QWidget* parent = nullptr);
    // A send that still runs is cancelled and waited for: it leaves nothing half written.
    ~frm_send() override;

    // A new send to `place`, into `folder` on it, of `inputs`; planned at once.
    void start(const flow::card_place& place, const std::string& folder, std::vector<std::string> inputs);
    void add_inputs(const std::vector<std::string>& inputs);
    // Where Change... gets another folder on the card (the side list asks, and remembers it); empty: kept.
    void set_folder_chooser(std::function<std::string()> choose) { choose_folder_ = std::move(choose); }

    bool planning() const { return plan_job_ != 0 || plan_again_; }
    bool sending() const { return sending_ != nullptr; }
    const card::send_plan* plan() const { return plan_ ? &*plan_ : nullptr; }
    // The runner of its plans and sends: tests slow a send down so that Cancel comes in the middle.
    job_runner& runner() { return *jobs_; }

signals:
    // A plan is shown.
    void planned();
    // A send has ended; `complete`: every file to be sent is on the card.
    void send_ended(const QString& card_folder, bool complete);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The user changed the files, the folder or an option: the last send's summary goes, the plan comes.
    void changed();
    void replan();
    void show_plan(io::io_status status, card::send_plan plan);
    void start_send();
    void show_progress();
    void told(const card::sent_file& file);
    void send_over();
    void update_buttons();
    void choose_files();
    void remove_selected();

    std::unique_ptr<Ui::frm_send> ui_;
    flow::dialog_service& dialogs_;
    flow::card_send_tools tools_;
    std::unique_ptr<job_runner> jobs_;
    std::function<std::string()> choose_folder_;
    flow::card_place place_;
    std::string folder_;
    std::vector<std::string> inputs_;
    std::optional<card::send_plan> plan_;
    quint64 plan_job_ = 0;
    bool plan_again_ = false;
    std::shared_ptr<flow::card_send_state> sending_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    QString headline_; // the last send's, shown until something is changed
    std::size_t sent_told_ = 0;
    bool stop_told_ = false;
    QTimer* ticker_;
};

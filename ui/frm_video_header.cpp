#include "frm_video_header.h"

#include "ui_frm_video_header.h"

#include "font_scale.h"
#include "value_labels.h"

#include "dpg/video_header_texts.h"
#include "flow/mod_dpg.h"

#include <QEvent>
#include <QLabel>
#include <QScreen>
#include <QShortcut>

#include <algorithm>

namespace {

// Tags are raw bytes, one character each.
QString label_text(const std::string& text)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

frm_video_header::frm_video_header(const flow::mod_dpg& module, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::frm_video_header>()), module_(module)
{
    ui->setupUi(this);
    paint_value_labels(this);
    setAttribute(Qt::WA_DeleteOnClose);
    // The main window alone decides when the program ends.
    setAttribute(Qt::WA_QuitOnClose, false);
    // A window that only shows values closes with Escape, as dialogs do.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    // Both frames' values start in one column, and the window keeps its size while the values change:
    // the value column is as wide as the widest value the records can give, in the present font.
    new font_scaled_layout(*this, [this](double) { fit_columns(); });
    move(screen()->availableGeometry().center() - rect().center());
}

frm_video_header::~frm_video_header() = default;

void frm_video_header::fit_columns()
{
    int captions = 0;
    for (const auto* label : findChildren<QLabel*>()) {
        if (label->buddy() != nullptr) {
            captions = std::max(captions, label->sizeHint().width());
        }
    }
    const int widest = ui->fs->fontMetrics().horizontalAdvance(QStringLiteral("-2147483648 bytes (-2048 MB)"));
    for (auto* rows : {ui->main_header_rows, ui->stream_header_rows}) {
        rows->setColumnMinimumWidth(0, captions);
        rows->setColumnMinimumWidth(1, widest);
    }
    layout()->activate();
    setFixedSize(sizeHint());
}

bool frm_video_header::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate) {
        fill();
    }
    return QWidget::event(event);
}

void frm_video_header::fill()
{
    const auto t = dpg::describe_video_header(module_.AviMainHeader, module_.AviStreamHeader);
    ui->vf->setText(label_text(t.video_format));
    ui->fs->setText(label_text(t.file_size));
    ui->mspf->setText(label_text(t.microseconds_per_frame));
    ui->mbps->setText(label_text(t.mbps));
    ui->tfr->setText(label_text(t.total_frames));
    ui->ifr->setText(label_text(t.ifr));
    ui->s->setText(label_text(t.s));
    ui->sbs->setText(label_text(t.sbs));
    ui->w->setText(label_text(t.w));
    ui->h->setText(label_text(t.h));
    ui->str_st->setText(label_text(t.str_st));
    ui->str_sf->setText(label_text(t.str_sf));
    ui->str_lang->setText(label_text(t.str_lang));
    ui->str_ifr->setText(label_text(t.str_ifr));
    ui->str_s->setText(label_text(t.str_s));
    ui->str_r->setText(label_text(t.str_r));
    ui->str_sd->setText(label_text(t.str_sd));
    ui->str_len->setText(label_text(t.str_len));
    ui->str_sbs->setText(label_text(t.str_sbs));
    ui->str_q->setText(label_text(t.str_q));
    ui->str_ss->setText(label_text(t.str_ss));
    ui->str_fr->setText(label_text(t.str_fr));
}

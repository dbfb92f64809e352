#include "frm_thumbnail.h"

#include "ui_frm_thumbnail.h"

#include "qt_text.h"

#include "dpg/records.h"
#include "flow/thumbnail_flow.h"
#include "streams/png.h"

#include <QPixmap>

frm_thumbnail::frm_thumbnail(flow::dialog_service& dialogs, std::string title, std::string path,
                             const std::vector<std::uint8_t>& rgb, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::frm_thumbnail>()), dialogs_(dialogs), title_(std::move(title)),
      path_(std::move(path)), rgb_(rgb)
{
    ui->setupUi(this);
    setWindowTitle(from_utf8(flow::text::thumbnail_window_title) + from_utf8(title_));
    constexpr int width = dpg::thumbnail_width;
    constexpr int height = dpg::thumbnail_height;
    // A copy: the image owns its pixels, not the caller's vector.
    image_ = QImage(rgb.data(), width, height, width * 3, QImage::Format_RGB888).copy();
    ui->picture->setPixmap(QPixmap::fromImage(image_));
    ui->picture->setFixedSize(width, height);
    // Doubled without smoothing, so that each pixel of the file is a square of four.
    ui->doubled->setPixmap(
        QPixmap::fromImage(image_.scaled(2 * width, 2 * height, Qt::IgnoreAspectRatio, Qt::FastTransformation)));
    ui->doubled->setFixedSize(2 * width, 2 * height);
    ui->picture->setAccessibleName(QStringLiteral("Thumbnail"));
    ui->picture->setAccessibleDescription(QStringLiteral("The thumbnail at its own size, 256 by 192 pixels"));
    ui->doubled->setAccessibleName(QStringLiteral("Thumbnail doubled"));
    ui->doubled->setAccessibleDescription(QStringLiteral("The thumbnail at twice its size, 512 by 384 pixels"));
    connect(ui->cmd_save, &QPushButton::clicked, this, &frm_thumbnail::save);
    connect(ui->cmd_close, &QPushButton::clicked, this, &QDialog::close);
}

frm_thumbnail::~frm_thumbnail() = default;

// The bytes velmux-cli thumbnail writes for the same file.
void frm_thumbnail::save()
{
    const auto png = streams::encode_png({dpg::thumbnail_width, dpg::thumbnail_height, rgb_});
    // None only for pixels that do not fill the picture, which the constructor's caller promises, or zlib
    // out of memory.
    if (png) {
        flow::save_thumbnail_picture(dialogs_, title_, path_, *png);
    }
}

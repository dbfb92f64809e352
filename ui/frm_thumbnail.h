#pragma once

#include <QDialog>
#include <QImage>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace flow {
class dialog_service;
}

namespace Ui {
class frm_thumbnail;
}

// Plug-ins > Thumbnail: a version 4 file's thumbnail at its own size and doubled, pixel for pixel, and
// Save as PNG of it at its own size.
class frm_thumbnail : public QDialog {
    Q_OBJECT

public:
    // `rgb` is RGB24, dpg::thumbnail_width x dpg::thumbnail_height.
    frm_thumbnail(flow::dialog_service& dialogs, std::string title, std::string path,
                  const std::vector<std::uint8_t>& rgb, QWidget* parent = nullptr);
    ~frm_thumbnail() override;

    const QImage& image() const { return image_; }

private:
    void save();

    std::unique_ptr<Ui::frm_thumbnail> ui;
    flow::dialog_service& dialogs_;
    std::string title_;
    std::string path_;
    std::vector<std::uint8_t> rgb_;
    QImage image_;
};

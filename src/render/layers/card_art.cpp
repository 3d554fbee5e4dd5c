/*
 * Paints a card into one bitmap: the background, then a stack of logo, title and subtitle centred
 * in height. The background is fetched first because its brightness picks the ink. Texts and logo
 * are measured before they are painted, since the height at which the stack starts depends on
 * their sum. A size under one pixel, a background that cannot be had or a bitmap that cannot be
 * allocated gives no card.
 */
#include "render/layers/card_art.h"

#include "render/scene/backgrounds.h"
#include "render/scene/overlay_pictures.h"
#include "render/scene/picture_file.h"
#include "render/scene/render_context.h"
#include "render/scene/text_tools.h"

#include <QPainter>
#include <cmath>
#include <vector>

namespace velmo {

bool CardArt::isLight(const QImage& image) {
    if (image.isNull()) return false;
    QImage small(8, 8, QImage::Format_ARGB32_Premultiplied);
    small.fill(Qt::transparent);
    {
        QPainter painter(&small);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, 8, 8), image);
    }
    double sum = 0;
    for (int y = 0; y < 8; ++y) {
        // The channels are read premultiplied, so transparency counts as darkness: white at half
        // opacity gives about 128 and is not light.
        const auto* row = reinterpret_cast<const QRgb*>(small.constScanLine(y));
        for (int x = 0; x < 8; ++x)
            sum += 0.2126 * qRed(row[x]) + 0.7152 * qGreen(row[x]) + 0.0722 * qBlue(row[x]);
    }
    return sum / 64 > 150;
}

std::optional<QImage> CardArt::image(const std::string& title, const std::string& subtitle,
                                     const Style& style, QSizeF size, TextScreen::Layout layout) {
    const int W = static_cast<int>(size.width()), H = static_cast<int>(size.height());
    if (W < 1 || H < 1) return std::nullopt;
    const auto background = Backgrounds::image(style, QSizeF(W, H));
    if (!background) return std::nullopt;
    QImage bitmap(W, H, QImage::Format_ARGB32_Premultiplied);
    if (bitmap.isNull()) return std::nullopt;
    bitmap.setColorSpace(RenderContext::colorSpace());
    bitmap.fill(Qt::transparent);
    QPainter p(&bitmap);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                     QPainter::TextAntialiasing);
    p.drawImage(QRectF(0, 0, W, H), *background);

    // Sizes are designed for a shorter side of 1080 pixels. At 1280 × 720 k is 0.667, so the
    // title's 84 becomes 56.
    const double k = std::min(W, H) / 1080.0;
    const QColor ink =
        isLight(*background) ? QColor::fromRgbF(0.1f, 0.1f, 0.1f) : QColor(Qt::white);
    const bool quote = layout == TextScreen::Layout::quote;
    const Qt::Alignment align =
        layout == TextScreen::Layout::left ? Qt::AlignLeft : Qt::AlignHCenter;
    // The column is narrower in landscape: 1920 × 1080 gives 1382.4, 1080 × 1920 gives 907.2. A
    // square card takes the wider share.
    const double S = W > H ? 0.72 * W : 0.84 * W;
    const double V = 28 * k;

    struct Text {
        Paragraph paragraph;
        double height;
        QColor colour;
    };
    std::vector<Text> texts;
    if (!title.empty()) {
        const QString t = QString::fromStdString(title);
        const QFont font = quote ? renderFont(bitmap, 72 * k, QFont::Normal, FontDesign::serif)
                                 : renderFont(bitmap, 84 * k, QFont::Bold);
        Paragraph para = layoutParagraph(
            bitmap, quote ? QStringLiteral("\u201C") + t + QStringLiteral("\u201D") : t, font, S,
            align);
        // The height is read before the paragraph is moved into the list.
        const double h = std::ceil(para.size.height());
        texts.push_back({std::move(para), h, ink});
    }
    if (!subtitle.empty()) {
        const QFont font = renderFont(bitmap, 40 * k, QFont::Medium,
                                      quote ? FontDesign::serif : FontDesign::system);
        Paragraph para = layoutParagraph(bitmap, QString::fromStdString(subtitle), font, S, align);
        const double h = std::ceil(para.size.height());
        QColor c = ink;
        c.setAlphaF(0.72f);
        texts.push_back({std::move(para), h, c});
    }

    std::optional<QImage> logo;
    // A picture without height is dropped here because the sizes below divide by it.
    if (style.logo)
        if (const auto file =
                overlay_pictures::inside(overlay_pictures::logoFolder(), style.logo->path))
            if ((logo = loadPictureFile(*file)) && logo->height() <= 0) logo.reset();
    double lw = 0, lh = 0, room = 0;
    if (logo) {
        // The logo is 120 k high unless that makes it wider than half the column; then the width
        // rules and the height follows. At 1920 × 1080 a 1000 × 100 logo would be 1200 wide, so it
        // is held to 691.2 and is 69.1 high.
        lw = std::min(120 * k * logo->width() / logo->height(), 0.5 * S);
        lh = logo->height() * lw / logo->width();
        room = lh + (texts.empty() ? 0 : 1.5 * V);
    }
    double sum = 0;
    for (const Text& t : texts)
        sum += t.height;
    const double count = static_cast<double>(texts.size());
    // Gaps lie between texts, while the logo's larger gap is already in room. With H 1080, V 28,
    // no logo and texts of 100 and 50, y is (1080 - 178) / 2 = 451. The max keeps a card without
    // text from counting a negative gap.
    double y = (H - (V * std::max(count - 1, 0.0) + room + sum)) / 2;
    if (logo) p.drawImage(QRectF((W - lw) / 2, y, lw, lh), *logo);
    y += room;
    // Only the text column moves to the left margin; the logo above stays centred in every layout.
    const double x = layout == TextScreen::Layout::left ? 0.1 * W : (W - S) / 2;
    for (const Text& t : texts) {
        p.setPen(t.colour);
        t.paragraph.layout->draw(&p, QPointF(x, y));
        y += t.height + V;
    }
    p.end();
    return bitmap;
}

} // namespace velmo

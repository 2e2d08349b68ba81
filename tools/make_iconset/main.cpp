// Draws the application's icon set (our own artwork) into a folder of PNG files.
// Usage: make_iconset OUT_DIR
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

QImage draw(int size) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // Rounded tile with a diagonal green gradient.
    QLinearGradient g(0, 0, s, s);
    g.setColorAt(0, QColor("#25D366"));
    g.setColorAt(1, QColor("#0E6F63"));
    QPainterPath tile;
    tile.addRoundedRect(QRectF(s * 0.04, s * 0.04, s * 0.92, s * 0.92), s * 0.22, s * 0.22);
    p.fillPath(tile, g);
    // A white chat bubble with a tail at the lower left.
    QPainterPath bubble;
    bubble.addEllipse(QRectF(s * 0.18, s * 0.2, s * 0.64, s * 0.54));
    QPainterPath tail;
    tail.moveTo(s * 0.27, s * 0.62);
    tail.lineTo(s * 0.2, s * 0.82);
    tail.lineTo(s * 0.42, s * 0.71);
    tail.closeSubpath();
    p.fillPath(bubble.united(tail), Qt::white);
    // A bold "V" made of two strokes, with a small paper-plane dot.
    QPen pen(QColor("#128C7E"), s * 0.085, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    QPainterPath v;
    v.moveTo(s * 0.36, s * 0.36);
    v.lineTo(s * 0.5, s * 0.6);
    v.lineTo(s * 0.64, s * 0.36);
    p.drawPath(v);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#F39C12"));
    p.drawEllipse(QPointF(s * 0.74, s * 0.27), s * 0.07, s * 0.07);
    return img;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2)
        return 2;
    QDir out(QString::fromLocal8Bit(argv[1]));
    out.mkpath(".");
    for (int base : {16, 32, 128, 256, 512}) {
        draw(base).save(out.filePath(QString("icon_%1x%1.png").arg(base)));
        draw(base * 2).save(out.filePath(QString("icon_%1x%1@2x.png").arg(base)));
    }
    return 0;
}

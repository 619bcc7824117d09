#pragma once
// What a widget draws as text, as the paint engine receives it: each run of
// glyphs with its baseline point (in the widget's coordinates), its text,
// font, pen colour and its extent by the font's metrics. Nothing is drawn.
#include <vector>

#include <QFont>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTransform>
#include <QWidget>

struct TDrawnText {
    QPointF baseline;
    QString text;
    QFont font;
    QColor pen;
    double ascent = 0, descent = 0, width = 0;
    QRectF Box() const { return QRectF(baseline.x(), baseline.y() - ascent, width, ascent + descent); }
};

class TTextRecordingEngine : public QPaintEngine {
public:
    TTextRecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    std::vector<TDrawnText> items;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& state) override {
        if (state.state() & DirtyTransform) transform_ = state.transform();
        if (state.state() & DirtyPen) pen_ = state.pen().color();
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawRects(const QRectF*, int) override {}
    void drawRects(const QRect*, int) override {}
    void drawLines(const QLineF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawEllipse(const QRect&) override {}
    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        items.push_back({transform_.map(p), item.text(), item.font(), pen_, item.ascent(), item.descent(),
                         item.width()});
    }
    Type type() const override { return QPaintEngine::User; }

private:
    QTransform transform_;
    QColor pen_;
};

// A device of a widget's size and resolution whose engine records text.
class TTextRecordingDevice : public QPaintDevice {
public:
    explicit TTextRecordingDevice(const QWidget& widget) : widget_(widget) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    std::vector<TDrawnText>& Items() { return engine_.items; }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth: return widget_.width();
        case PdmHeight: return widget_.height();
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        case PdmDevicePixelRatio: return 1;
        case PdmWidthMM: return widget_.widthMM();
        case PdmHeightMM: return widget_.heightMM();
        case PdmNumColors: return widget_.colorCount();
        case PdmDepth: return widget_.depth();
        case PdmDpiX: return widget_.logicalDpiX();
        case PdmDpiY: return widget_.logicalDpiY();
        case PdmPhysicalDpiX: return widget_.physicalDpiX();
        case PdmPhysicalDpiY: return widget_.physicalDpiY();
        default: return 0;
        }
    }

private:
    const QWidget& widget_;
    mutable TTextRecordingEngine engine_;
};

// The text runs a widget draws when it paints (its children left out).
inline std::vector<TDrawnText> RecordDrawnText(QWidget& widget) {
    TTextRecordingDevice device(widget);
    widget.render(&device, QPoint(), QRegion(), QWidget::RenderFlags());
    return device.Items();
}

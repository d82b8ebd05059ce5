// The stand-in for the 3-D view while the view is not part of the build: a
// framed panel that says where the tool path will be drawn.

#include "ui/main/ToolPathView.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace
{
class TToolPathPlaceholder final : public IToolPathView
{
public:
    explicit TToolPathPlaceholder(QWidget* parent) : FFrame(new QFrame(parent))
    {
        FFrame->setObjectName(QStringLiteral("FrameModelN"));
        FFrame->setFrameShape(QFrame::StyledPanel);
        FFrame->setAutoFillBackground(true);
        QPalette palette = FFrame->palette();
        palette.setColor(QPalette::Window, QColor(40, 44, 52));
        palette.setColor(QPalette::WindowText, QColor(150, 150, 150));
        FFrame->setPalette(palette);
        auto* layout = new QVBoxLayout(FFrame);
        auto* label = new QLabel(QStringLiteral("Tool path view"), FFrame);
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }

    QWidget* Widget() override { return FFrame; }
    void RebuildPath() override {}
    void HighlightLine(int) override {}
    void ResetWorkBox() override {}
    void ApplyViewSettings() override {}
    void Zoom(int) override {}
    void SetScale(int) override {}
    void SetViewPlane(TViewPlane) override {}
    void SetGridVisible(bool) override {}

private:
    QFrame* FFrame; // owned by its parent widget
};
} // namespace

std::unique_ptr<IToolPathView> CreateToolPathView(TGCodeProgram&, QWidget* parent)
{
    return std::make_unique<TToolPathPlaceholder>(parent);
}

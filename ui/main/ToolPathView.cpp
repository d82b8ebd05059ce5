// The main window's 3-D view: the tool-path frame (ui/view/FrameModel.h)
// behind the window's view interface. Without an OpenGL context the frame
// reports it once and stays a plain panel; the window works on without it.

#include "ui/main/ToolPathView.h"

#include <QPointer>

#include "ui/view/FrameModel.h"

namespace {

class TToolPathFrame final : public IToolPathView
{
public:
    TToolPathFrame(TGCodeProgram& program, QWidget* parent) : FFrame(new TFrameModel(parent))
    {
        FFrame->setObjectName(QStringLiteral("FrameModelN"));
        FFrame->InitGL(&program);
    }

    // The window frees its program after this object and before the frame
    // (a child widget): the frame's path worker lets go of it here.
    ~TToolPathFrame() override
    {
        if (FFrame != nullptr)
            FFrame->SetProgram(nullptr);
    }

    QWidget* Widget() override { return FFrame; }
    void RebuildPath() override { FFrame->RequestRepaint(true, 0); }
    void SetProgram(TGCodeProgram& program) override { FFrame->SetProgram(&program); }
    void StopPathBuild() override { FFrame->StopPathBuild(); }
    void HighlightLine(int line) override { FFrame->HighlightLine(line); }
    void ResetWorkBox() override { FFrame->ResetWorkBox(); }
    void ApplyViewSettings() override { FFrame->ApplyViewSettings(); }
    void Zoom(int direction) override { FFrame->Zoom(direction); }
    void SetScale(int scale) override { FFrame->SetScale(static_cast<float>(scale)); }
    void SetViewPlane(TViewPlane plane) override
    {
        switch (plane) {
        case vpXY: FFrame->ViewXY(); break;
        case vpXZ: FFrame->ViewXZ(); break;
        case vpYZ: FFrame->ViewYZ(); break;
        case vpXYZ: FFrame->ViewXYZ(); break;
        }
    }
    void SetGridVisible(bool visible) override { FFrame->SetGridVisible(visible); }

private:
    QPointer<TFrameModel> FFrame;  // owned by its parent widget
};

}  // namespace

std::unique_ptr<IToolPathView> CreateToolPathView(TGCodeProgram& program, QWidget* parent)
{
    return std::make_unique<TToolPathFrame>(program, parent);
}

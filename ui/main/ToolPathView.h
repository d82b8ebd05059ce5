#pragma once
// The main window's right column shows the program's tool path in 3-D
// (TFrameModel, ui/view/). The window talks to the view only through this
// interface; CreateToolPathView makes the view that goes into the column.

#include <memory>

class QWidget;
class TGCodeProgram;

class IToolPathView
{
public:
    virtual ~IToolPathView() = default;

    // The widget placed in the right column (owned by the view object).
    virtual QWidget* Widget() = 0;

    // The program was reloaded: walk its blocks anew and repaint.
    virtual void RebuildPath() = 0;
    // A newly loaded program took the place of the one shown; the caller
    // then asks for RebuildPath. The view no longer reads the former one
    // once this returns.
    virtual void SetProgram(TGCodeProgram& program) = 0;
    // The view's path worker lets go of the program shown (stops and is
    // waited for) before another thread may change or free it; the path on
    // show stays, and the next RebuildPath (or paint) builds it anew.
    virtual void StopPathBuild() = 0;
    // Marks the line (listing row) the runner or the operator is on; -1 none.
    virtual void HighlightLine(int line) = 0;
    // The machine size or the tool positions changed: rebuild the work box.
    virtual void ResetWorkBox() = 0;
    // The view colours or the grid changed.
    virtual void ApplyViewSettings() = 0;

    // The camera commands of the view's tool bars.
    virtual void Zoom(int direction) = 0;  // +1 in, -1 out
    virtual void SetScale(int scale) = 0;  // 1 or 10
    enum TViewPlane
    {
        vpXY,
        vpXZ,
        vpYZ,
        vpXYZ
    };
    virtual void SetViewPlane(TViewPlane plane) = 0;
    virtual void SetGridVisible(bool visible) = 0;
};

// The view of the program for the main window's right column.
std::unique_ptr<IToolPathView> CreateToolPathView(TGCodeProgram& program, QWidget* parent);

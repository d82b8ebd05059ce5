// The HPGL dialog offscreen: the controls and the set, the template tree's
// focus rule and actions, saving and loading the tree, and a conversion.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QImage>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QSpinBox>
#include <QThread>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <fstream>

#include "FakePrompter.h"
#include "QtTestApp.h"
#include "Screenshots.h"
#include "config/Settings.h"
#include "platform/MessageLog.h"
#include "platform/Text.h"
#include "tools/gui/ConvertRun.h"
#include "tools/gui/HpglDialog.h"

namespace {

class HpglDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QtTestApp();
        std::filesystem::remove_all(Folder);
        std::filesystem::create_directories(Folder);
        SetConfigSearchFolders({Folder.string()});
    }
    void TearDown() override
    {
        SetConfigSearchFolders({});
        std::filesystem::remove_all(Folder);
    }

    const std::filesystem::path Folder =
        std::filesystem::temp_directory_path() / ("millrune_hpgl_dialog_" + std::to_string(::getpid()));
};

THPGLSet OddSet()
{
    THPGLSet set;
    set.Plane = 2;
    set.ScaleIndex = 1;
    set.TravelFeed = 1200;
    set.WorkFeed = 700;
    set.PenUpHeight = 4.5;
    set.PenDownHeight = -1.25;
    set.ReturnToStart = 0;
    set.StepByStep = 1;
    set.FirstDepth = 0.75;
    set.DepthStep = 0.25;
    set.LastStep = 0.1;
    set.UseSpindle = 0;
    set.OffWhenIdle = 1;
    set.SpindleSpeed = 12000;
    set.CounterClockwise = 0;
    set.Cooling = 1;
    set.AdditionalCooling = 1;
    return set;
}

}  // namespace

TEST_F(HpglDialogTest, ControlsShowAndReadTheSet)
{
    TFormHPGLGCode dialog;
    // The form's initial values.
    THPGLSet initial;
    initial.SpindleSpeed = 24000;
    EXPECT_EQ(dialog.ReadHPGLControls(), initial);
    dialog.ShowHPGLSet(OddSet());
    EXPECT_EQ(dialog.ReadHPGLControls(), OddSet());
    // A plane or scale a template cannot have: nothing checked reads as 0, no scale as -1.
    THPGLSet odd = OddSet();
    odd.Plane = 7;
    odd.ScaleIndex = 4;
    dialog.ShowHPGLSet(odd);
    EXPECT_FALSE(dialog.RadioButtonXY->isChecked() || dialog.RadioButtonXZ->isChecked() ||
                 dialog.RadioButtonYZ->isChecked());
    EXPECT_EQ(dialog.ReadHPGLControls().Plane, 0);
    EXPECT_EQ(dialog.ReadHPGLControls().ScaleIndex, -1);
    // Text that is not a number reads as 0.
    dialog.EditUptool->setText(QStringLiteral("abc"));
    EXPECT_EQ(dialog.ReadHPGLControls().PenUpHeight, 0.0);
}

TEST_F(HpglDialogTest, TemplateTreeFocusRuleAndActions)
{
    TFormHPGLGCode dialog;
    EXPECT_FALSE(dialog.ActionSave->isEnabled());
    EXPECT_FALSE(dialog.ActionDelSet->isEnabled());

    // Nothing focused: "Add template" adds at the top level.
    dialog.ActionAddSet->trigger();
    QTreeWidgetItem* t1 = dialog.FocusedTemplate();
    ASSERT_NE(t1, nullptr);
    EXPECT_EQ(t1->parent(), nullptr);
    EXPECT_EQ(t1->text(0), QStringLiteral("No name"));
    EXPECT_TRUE(dialog.ActionSave->isEnabled());
    dialog.EditSetName->setText(QStringLiteral("T1"));
    dialog.SpinEditTravel->setValue(900);
    EXPECT_EQ(t1->text(0), QStringLiteral("No name"));  // shown once the focus leaves

    // "Add child" goes under the focused template, which expands.
    dialog.ActionAddKit->trigger();
    QTreeWidgetItem* c1 = dialog.FocusedTemplate();
    ASSERT_EQ(c1->parent(), t1);
    EXPECT_TRUE(t1->isExpanded());
    EXPECT_EQ(t1->text(0), QStringLiteral("T1"));
    EXPECT_EQ(dialog.SpinEditTravel->value(), 900);  // the child starts from the screen
    dialog.EditSetName->setText(QStringLiteral("C1"));
    dialog.SpinEditTravel->setValue(100);

    // Back to T1 shows T1's values, then C1 shows its own.
    dialog.SetFocusedTemplate(t1);
    EXPECT_EQ(dialog.SpinEditTravel->value(), 900);
    EXPECT_EQ(dialog.EditSetName->text(), QStringLiteral("T1"));
    dialog.SetFocusedTemplate(c1);
    EXPECT_EQ(dialog.SpinEditTravel->value(), 100);

    // Choosing does not mark the tree modified; an edit does.
    dialog.Modified = false;
    dialog.SetFocusedTemplate(t1);
    dialog.SetFocusedTemplate(c1);
    EXPECT_FALSE(dialog.Modified);
    dialog.CheckBoxUseCooling->click();
    EXPECT_TRUE(dialog.Modified);

    // Saving stores the screen into the focused template and keeps its focus.
    ASSERT_TRUE(dialog.SaveHPGLTemplates());
    EXPECT_EQ(dialog.FocusedTemplate(), c1);
    TFormHPGLGCode reopened;  // reads "hpglsetts.bin" where the settings live
    const std::vector<THPGLTemplate> saved = reopened.Templates();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].Name, "T1");
    EXPECT_EQ(saved[0].Set.TravelFeed, 900);
    ASSERT_EQ(saved[0].Children.size(), 1u);
    EXPECT_EQ(saved[0].Children[0].Name, "C1");
    EXPECT_EQ(saved[0].Children[0].Set.Cooling, 1);
    EXPECT_FALSE(reopened.Modified);

    // Deleting a branch enables Save.
    dialog.Modified = false;
    dialog.SetFocusedTemplate(t1);
    dialog.ActionDelSet->trigger();
    EXPECT_EQ(dialog.VirtualStringTreeConv->topLevelItemCount(), 0);
    EXPECT_TRUE(dialog.ActionSave->isEnabled());
    EXPECT_EQ(dialog.FocusedTemplate(), nullptr);
}

TEST_F(HpglDialogTest, ConvertsTheFileWithTheValuesOnScreen)
{
    TFakePrompter prompter;
    const std::filesystem::path file = Folder / "square.plt";
    std::ofstream(file) << "IN;PU0,0;PD400,0,400,400;PU;\n";
    TFormHPGLGCode dialog;
    std::vector<std::string> lines;
    dialog.FileName = QString::fromStdString(file.string());
    dialog.Target = &lines;
    ASSERT_TRUE(dialog.Convert());
    EXPECT_EQ(lines,
              (std::vector<std::string>{"G00F300", "G01F300", "M04S24000", "G00Z3", "G00X0Y0", "G01Z-0.03", "G01X10Y0",
                                        "X10Y10", "G00Z3", "M05", "G00X0Y0"}));

    // A set the converter refuses: its message, nothing appended, the dialog stays.
    lines.clear();
    dialog.CheckBoxAllowance->setChecked(true);
    dialog.EditAllowance->setText(QStringLiteral("0"));
    EXPECT_FALSE(dialog.Convert());
    EXPECT_TRUE(lines.empty());
    ASSERT_EQ(prompter.Messages().size(), 1);
    EXPECT_TRUE(prompter.Messages()[0].contains(QStringLiteral("depth step")));
}

// What the drawing holds beyond pen moves is told in the dialog, in a
// message before the lines are used, and in the log, with the same words.
TEST_F(HpglDialogTest, InstructionsNotConvertedAreToldBeforeTheLinesAreUsed)
{
    TFakePrompter prompter;
    const bool logWasOpen = MainLogQueue().IsOpen();
    MainLogQueue().SetOpen(true);
    MainLogQueue().Clear();
    std::string drawing = "IN;SP1;SC0,4000,0,4000;\nPU0,0;PD400,0;PU;\n";
    for (int index = 0; index < 12; ++index)
        drawing += "PA400,400;CI" + std::to_string(50 + index) + ";\n";
    drawing += "LBA\x03LBB\x03LBC\x03\n";
    const std::filesystem::path file = Folder / "mixed.hpg";
    std::ofstream(file) << drawing;
    TFormHPGLGCode dialog;
    std::vector<std::string> lines;
    dialog.FileName = QString::fromStdString(file.string());
    dialog.Target = &lines;
    dialog.resize(760, 600);
    ASSERT_TRUE(dialog.Convert());
    EXPECT_EQ(lines.size(), 10u + 12u);  // the square with spindle and return, 12 travel moves

    const QString expected =
        QStringLiteral("Not converted: CI x12, LB x3, SC x1 (the drawing may be incomplete or scaled differently)");
    ASSERT_EQ(prompter.Messages().size(), 1);
    EXPECT_EQ(prompter.Messages()[0], expected);
    EXPECT_TRUE(dialog.LabelNotConverted->isVisibleTo(&dialog));
    EXPECT_EQ(dialog.LabelNotConverted->text(), expected);
    std::vector<TLogEntry> logged;
    MainLogQueue().Drain(logged);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(QString::fromStdString(Utf16ToUtf8(logged[0].text, LogTextUnits)), expected);
    SaveScreenshot(dialog, QStringLiteral("hpgl_dialog_not_converted"));

    // A drawing of pen moves only says nothing and hides the line.
    std::ofstream(file) << "IN;SP1;PU0,0;PD400,0;PU;\n";
    lines.clear();
    ASSERT_TRUE(dialog.Convert());
    EXPECT_EQ(prompter.Messages().size(), 1);
    EXPECT_FALSE(dialog.LabelNotConverted->isVisibleTo(&dialog));
    MainLogQueue().Drain(logged);
    EXPECT_TRUE(logged.empty());
    MainLogQueue().SetOpen(logWasOpen);
}

// A large drawing converts on a worker thread with its progress on screen;
// Cancel stops it with nothing appended and the dialog open.
TEST_F(HpglDialogTest, ALargeDrawingShowsProgressAndCanBeCancelled)
{
    TFakePrompter prompter;
    const std::filesystem::path file = Folder / "large.plt";
    {
        std::ofstream out(file);
        // 300,000 instructions: short strokes along 3000 rows.
        out << "IN;SP1;\n";
        for (int row = 0; row < 3000; ++row) {
            for (int column = 0; column < 100; column += 2)
                out << "PU" << column << "," << row << ";PD" << column + 1 << "," << row << ";";
            out << "\n";
        }
    }
    TFormHPGLGCode dialog;
    std::vector<std::string> lines;
    dialog.FileName = QString::fromStdString(file.string());
    dialog.Target = &lines;
    dialog.show();
    std::vector<double> shares;
    bool barShown = false;
    QMetaObject::Connection cancelling = QObject::connect(&dialog, &TFormHPGLGCode::ProgressShown, [&](double share) {
        shares.push_back(share);
        barShown = dialog.ProgressConvert->isVisible() && dialog.ProgressConvert->value() == int(share * 1000);
        EXPECT_TRUE(dialog.Converting());
        if (shares.size() == 1)
            SaveScreenshot(dialog, QStringLiteral("hpgl_dialog_converting"));
        dialog.ActionCancel->trigger();
    });
    EXPECT_FALSE(dialog.Convert());
    QObject::disconnect(cancelling);
    EXPECT_EQ(shares.size(), 1u);
    EXPECT_TRUE(barShown);
    EXPECT_GT(shares[0], 0.0);
    EXPECT_LT(shares[0], 1.0);
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(prompter.Messages().isEmpty());
    EXPECT_TRUE(dialog.isVisible());  // Cancel stopped the conversion, not the dialog
    EXPECT_FALSE(dialog.ProgressConvert->isVisible());

    shares.clear();
    QObject::connect(&dialog, &TFormHPGLGCode::ProgressShown, [&](double share) { shares.push_back(share); });
    ASSERT_TRUE(dialog.Convert());
    EXPECT_GE(shares.size(), 5u);
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    EXPECT_EQ(shares.back(), 1.0);
    // Feeds, spindle, raise; per stroke raise, travel, plunge and cut (the
    // first needs no raise); raise, spindle off and return.
    EXPECT_EQ(lines.size(), 4u + 150000u * 4u - 1u + 3u);
    EXPECT_EQ((std::vector<std::string>(lines.begin() + 4, lines.begin() + 9)),
              (std::vector<std::string>{"G00X0Y0", "G01Z-0.03", "G01X0.025Y0", "G00Z3", "G00X0.05Y0"}));
    dialog.hide();
}

TEST_F(HpglDialogTest, OversizedOutputAndCoordinatesOutOfRangeAreRefused)
{
    TFakePrompter prompter;
    const std::filesystem::path file = Folder / "wide.plt";
    std::ofstream(file) << "IN;PU0,0;\nPD400,0,400,400;\nPA2000000000,0;PU;\n";
    TFormHPGLGCode dialog;
    std::vector<std::string> lines;
    dialog.FileName = QString::fromStdString(file.string());
    dialog.Target = &lines;
    EXPECT_FALSE(dialog.Convert());
    ASSERT_EQ(prompter.Messages().size(), 1);
    EXPECT_TRUE(prompter.Messages()[0].startsWith(QStringLiteral("Line 3:"))) << prompter.Messages()[0].toStdString();

    std::ofstream(file) << "IN;PU0,0;PD400,0,400,400,0,400,0,0;PU;\n";
    // Room for the drawing's one line, not for the 13 lines it gives.
    SetProgramMemoryBudget(ProgramMemoryBytes(10, 0));
    EXPECT_FALSE(dialog.Convert());
    SetProgramMemoryBudget(DefaultProgramMemoryBudget);
    ASSERT_EQ(prompter.Messages().size(), 2);
    EXPECT_TRUE(prompter.Messages()[1].contains(
        QString::fromStdString("more than " + ProgramMemoryBoundText(ProgramMemoryBytes(10, 0)))))
        << prompter.Messages()[1].toStdString();
    EXPECT_TRUE(lines.empty());
    ASSERT_TRUE(dialog.Convert());
    EXPECT_EQ(lines.size(), 13u);
}

// Files that are not drawings, converted from the dialog: a JPEG picture, a
// program (this test's own ELF binary) and a UTF-16 drawing without its
// byte-order mark are refused as no text, a text without a pen instruction
// as no drawing; each with a clear message, no program, the dialog open.
TEST_F(HpglDialogTest, FilesThatAreNotDrawingsAreRefusedWithNoProgram)
{
    TFakePrompter prompter;
    const std::filesystem::path jpeg = Folder / "photo.plt";
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(40, 120, 160));
    ASSERT_TRUE(picture.save(QString::fromStdString(jpeg.string()), "JPEG"));
    const std::filesystem::path program = Folder / "program.plt";
    {
        std::string bytes(1 << 20, '\0');
        std::ifstream("/proc/self/exe", std::ios::binary).read(bytes.data(), std::streamsize(bytes.size()));
        ASSERT_EQ(bytes.substr(0, 4),
                  "\x7F"
                  "ELF");
        std::ofstream(program, std::ios::binary) << bytes;
    }
    const std::filesystem::path wide = Folder / "wide.plt";
    {
        std::ofstream out(wide, std::ios::binary);
        for (char c : std::string("IN;PU0,0;PD400,0,400,400;PU;\r\n"))
            out << c << '\0';
    }
    const std::filesystem::path letter = Folder / "letter.plt";
    std::ofstream(letter) << "Dear operator,\nthis file holds a letter, not a drawing.\n";

    struct TCase
    {
        std::filesystem::path file;
        QStringList told;
    };
    const TCase cases[] = {
        {jpeg, {QStringLiteral("photo.plt\" is not a text file"), QStringLiteral("as an HPGL drawing")}},
        {program, {QStringLiteral("program.plt\" is not a text file"), QStringLiteral("as an HPGL drawing")}},
        {wide,
         {QStringLiteral("wide.plt\" is not a text file"), QStringLiteral("UTF-16"),
          QStringLiteral("as an HPGL drawing")}},
        {letter, {QStringLiteral("no drawing")}},
    };
    TFormHPGLGCode dialog;
    std::vector<std::string> lines;
    dialog.Target = &lines;
    dialog.show();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        dialog.FileName = QString::fromStdString(c.file.string());
        const std::size_t before = prompter.Asked.size();
        dialog.ActionConv->trigger();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(lines.empty());
        ASSERT_EQ(prompter.Asked.size(), before + 1);
        EXPECT_EQ(prompter.Asked.back().Icon, TPromptIcon::Error);
        for (const QString& words : c.told)
            EXPECT_TRUE(prompter.Asked.back().Text.contains(words)) << prompter.Asked.back().Text.toStdString();
        EXPECT_FALSE(dialog.LabelNotConverted->isVisibleTo(&dialog));
    }
    dialog.hide();
}

// A label over line ends and a new page, from the dialog: the label's
// words cut nothing, the pages are told.
TEST_F(HpglDialogTest, ALabelOverLineEndsCutsNothingAndPagesAreTold)
{
    TFakePrompter prompter;
    const std::filesystem::path file = Folder / "lid.plt";
    std::ofstream(file, std::ios::binary)
        << "IN;PU0,0;PD400,0;PU;LBLid 1\r\nProfile\r\n\x03PG;\r\nPU0,0;PD0,400;PU;\r\n";
    TFormHPGLGCode dialog;
    std::vector<std::string> lines;
    dialog.FileName = QString::fromStdString(file.string());
    dialog.Target = &lines;
    dialog.CheckBoxUseSpindle->setChecked(false);
    ASSERT_TRUE(dialog.Convert());
    EXPECT_EQ(lines,
              (std::vector<std::string>{"G00F300", "G01F300", "G00Z3", "G00X0Y0", "G01Z-0.03", "G01X10Y0", "G00Z3",
                                        "G00X0Y0", "G01Z-0.03", "G01X0Y10", "G00Z3", "G00X0Y0"}));
    const QString expected = QStringLiteral(
        "Not converted: LB x1 (the drawing may be incomplete or scaled differently). The drawing holds 2 "
        "pages (PG, new page): they are cut on top of each other.");
    ASSERT_EQ(prompter.Messages().size(), 1);
    EXPECT_EQ(prompter.Messages()[0], expected);
    EXPECT_EQ(dialog.LabelNotConverted->text(), expected);
}

// From the dialog: a drawing dense with label terminators and a printer
// envelope, whose DT and SM are followed at once by the next instruction,
// converts and cuts what a plotter draws, and the dialog tells what is not
// cut; a drawing of labels alone is refused with its labels named.
TEST_F(HpglDialogTest, ADenseDrawingWithLabelsAndSymbolsCutsWhatAPlotterDraws)
{
    TFakePrompter prompter;
    const std::filesystem::path file = Folder / "marks.plt";
    std::ofstream(file, std::ios::binary) << "\x1B%0BIN;SP1;PU0,0;PD4000,0;PU;DT$LB1$PU4000,4000;PD8000,4000;PU;DT;"
                                             "LB2\x03LB3\x03SM*PA200,1000;PD400,1230;PU;SM;LB4\x03\x1B%0A";
    TFormHPGLGCode dialog;
    std::vector<std::string> lines;
    dialog.FileName = QString::fromStdString(file.string());
    dialog.Target = &lines;
    dialog.CheckBoxUseSpindle->setChecked(false);
    dialog.resize(760, 600);
    dialog.show();
    ASSERT_TRUE(dialog.Convert());
    EXPECT_EQ(lines,
              (std::vector<std::string>{"G00F300", "G01F300", "G00Z3", "G00X0Y0", "G01Z-0.03", "G01X100Y0", "G00Z3",
                                        "G00X100Y100", "G01Z-0.03", "G01X200Y100", "G00Z3", "G00X5Y25", "G01Z-0.03",
                                        "G01X10Y30.75", "G00Z3", "G00X0Y0"}));
    const QString expected = QStringLiteral(
        "Not converted: LB x4, SM x1 (the drawing may be incomplete or scaled differently). Symbol mode (SM) marks "
        "2 points with a symbol: the moves are cut, the symbols are not.");
    ASSERT_EQ(prompter.Messages(), QStringList{expected});
    EXPECT_EQ(prompter.Asked[0].Icon, TPromptIcon::Warning);
    EXPECT_EQ(dialog.LabelNotConverted->text(), expected);
    EXPECT_TRUE(dialog.LabelNotConverted->isVisible());
    SaveScreenshot(dialog, QStringLiteral("hpgl_dialog_symbols"));

    std::ofstream(file, std::ios::binary) << "IN;SP1;DT*;LBHELLO*LBWORLD*\x1B.(SP0;";
    lines.clear();
    EXPECT_FALSE(dialog.Convert());
    EXPECT_TRUE(lines.empty());
    ASSERT_EQ(prompter.Messages().size(), 2);
    EXPECT_EQ(prompter.Asked[1].Icon, TPromptIcon::Error);
    EXPECT_EQ(prompter.Messages()[1],
              QStringLiteral("The drawing holds labels alone (LB x2), and labels are not converted: it has no pen "
                             "instruction (PU, PD, PA or PR) to cut; nothing was converted."));
    dialog.hide();
}

TEST_F(HpglDialogTest, ScreenshotWithATemplateTree)
{
    THPGLTemplate wood{"Wood", THPGLSet{}, {}};
    wood.Children.push_back({"Pine 3 mm", THPGLSet{}, {}});
    wood.Children.push_back({"Oak 6 mm", THPGLSet{}, {}});
    THPGLTemplate laser{"Laser", THPGLSet{}, {}};
    laser.Set.OffWhenIdle = 1;
    ASSERT_TRUE(SaveHPGLTemplates({wood, laser}));
    TFormHPGLGCode dialog;
    dialog.SetFocusedTemplate(dialog.VirtualStringTreeConv->topLevelItem(0)->child(1));
    EXPECT_EQ(dialog.EditSetName->text(), QStringLiteral("Oak 6 mm"));
    SaveScreenshot(dialog, QStringLiteral("hpgl_dialog"));
}

// The worker under both converters' dialogs: reports shown on the GUI
// thread in order, Cancel seen at the next report, a throw turned into a
// message instead of ending the program.
TEST(ConvertRun, ReportsOnTheGuiThreadCancelsAndSurvivesAThrow)
{
    QtTestApp();
    QObject context;
    TConvertRun run;
    std::vector<double> shown;
    bool allOnGuiThread = true;
    auto show = [&](double share) {
        shown.push_back(share);
        allOnGuiThread = allOnGuiThread && QThread::currentThread() == context.thread();
        if (share >= 0.5)
            run.Cancel();
    };
    std::vector<bool> answers;
    const bool finished = run.Run(
        &context,
        [&](const TConvertRun::TProgress& progress) {
            for (double share : {0.25, 0.5, 0.75})
                answers.push_back(progress(share));
            return true;
        },
        show);
    EXPECT_TRUE(finished);
    EXPECT_EQ(shown, (std::vector<double>{0.25, 0.5, 0.75}));
    EXPECT_EQ(answers, (std::vector<bool>{true, false, false}));
    EXPECT_TRUE(allOnGuiThread);
    EXPECT_TRUE(run.Failure().empty());
    EXPECT_FALSE(run.Running());

    EXPECT_FALSE(run.Run(
        &context, [](const TConvertRun::TProgress&) -> bool { throw std::bad_alloc(); }, show));
    EXPECT_NE(run.Failure().find("Not enough memory"), std::string::npos);
    // The next run starts afresh.
    EXPECT_TRUE(run.Run(
        &context, [](const TConvertRun::TProgress& progress) { return progress(0.1); }, show));
    EXPECT_TRUE(run.Failure().empty());
}

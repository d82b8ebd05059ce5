// The hot-key information window: its texts, the keys its picture colours,
// one instance at most.

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QTimer>

#include "QtTestApp.h"
#include "machine/reactions/HotKeys.h"
#include "ui/main/HotKeyInfo.h"

namespace {

TEST(HotKeyInfo, ThePictureColoursEveryDefaultKeyAndAlt)
{
    const QList<int> highlighted = TKeyboardPicture::HighlightedKeys();
    for (const TDefaultHotKey& binding : DefaultHotKeys)
        EXPECT_TRUE(highlighted.contains(binding.Key)) << int(binding.Key);
    EXPECT_TRUE(highlighted.contains(18));  // Alt, for Alt+R
    EXPECT_TRUE(highlighted.contains(19));  // Pause/Break, the second emergency-stop key
    EXPECT_EQ(highlighted.size(), 18);
}

TEST(HotKeyInfo, ShownModallyReusedAndFreed)
{
    QtTestApp();
    // Close the modal window as soon as it shows, twice.
    int shown = 0;
    for (int i = 0; i < 2; ++i) {
        QTimer::singleShot(0, [&] {
            if (TFormHotKeysInfo* window = HotKeysInfoWindow()) {
                ++shown;
                window->reject();
            }
        });
        ShowHotKeysInfo();
    }
    EXPECT_EQ(shown, 2);
    TFormHotKeysInfo* window = HotKeysInfoWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Default Hotkey Info"));
    EXPECT_EQ(window->size(), QSize(814, 541));
    const QList<QLabel*> labels = window->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->text(), QStringLiteral("Default hotkeys"));
    const QString folder = QStringLiteral(MILLRUNE_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    EXPECT_TRUE(window->grab().save(folder + QStringLiteral("/hotkey_info.png")));
    FreeHotKeysInfo();
    EXPECT_EQ(HotKeysInfoWindow(), nullptr);
}

}  // namespace

#include "frameworks/apple/interface_builder.h"

#include <gtest/gtest.h>

#include "frameworks/adapter_test_support.h"

namespace velkorin::frameworks::apple {
namespace {

// A storyboard as Interface Builder writes one, with the places its texts stand in.
const char kStoryboard[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<document type="com.apple.InterfaceBuilder3.CocoaTouch.Storyboard.XIB" version="3.0" toolsVersion="21701" targetRuntime="iOS.CocoaTouch" propertyAccessControl="none" useAutolayout="YES" initialViewController="BYZ-38-t0r">
    <device id="retina6_12" orientation="portrait" appearance="light"/>
    <scenes>
        <scene sceneID="tne-QT-ifu">
            <objects>
                <viewController id="BYZ-38-t0r" customClass="ViewController" customModule="App" sceneMemberID="viewController">
                    <view key="view" contentMode="scaleToFill" id="8bC-Xf-vdC">
                        <subviews>
                            <label opaque="NO" text="Welcome back" textAlignment="natural" id="Kd2-lm-3Qa">
                                <fontDescription key="fontDescription" type="system" pointSize="17"/>
                                <accessibility key="accessibilityConfiguration" label="Greeting" hint="Says hello"/>
                            </label>
                            <button opaque="NO" contentMode="scaleToFill" buttonType="system" id="xQ4-7b-Lmn">
                                <state key="normal" title="Sign in"/>
                                <state key="highlighted" title="Signing in…"/>
                            </button>
                            <button opaque="NO" buttonType="system" id="wR2-Zp-0Kx">
                                <state key="normal">
                                    <string key="title">Two
lines</string>
                                </state>
                                <buttonConfiguration key="configuration" style="plain" title="Continue"/>
                            </button>
                            <textField placeholder="Email &amp; phone" id="aB1-cD-eF2"/>
                            <segmentedControl id="pQ7-Zc-x9e">
                                <segments>
                                    <segment title="Day"/>
                                    <segment title="Week"/>
                                </segments>
                            </segmentedControl>
                            <textView id="tV3-ab-9Zz">
                                <string key="text">Line one
Line two</string>
                            </textView>
                        </subviews>
                    </view>
                    <navigationItem key="navigationItem" title="Settings" id="nI5-Rt-Q2w"/>
                </viewController>
            </objects>
        </scene>
    </scenes>
</document>
)";

// A macOS interface: a menu item and a button with a tool tip.
const char kXib[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<document type="com.apple.InterfaceBuilder3.Cocoa.XIB" version="3.0" toolsVersion="21701" targetRuntime="MacOSX.Cocoa">
    <objects>
        <menu title="Format" id="Q8h-zT-3gp">
            <items>
                <menuItem title="Lower" id="1tx-W0-xDw">
                    <modifierMask key="keyEquivalentModifierMask"/>
                </menuItem>
            </items>
        </menu>
        <button toolTip="Close the window" id="tT8-uu-1Ab">
            <buttonCell key="cell" type="push" title="Close" id="cE1-2b-Xy9"/>
        </button>
    </objects>
</document>
)";

TEST(InterfaceBuilderTest, KeysOfObjectTexts) {
  for (const char* key : {"1tx-W0-xDw.title", "xQ4-7b-Lmn.normalTitle",
                          "pQ7-Zc-x9e.segmentTitles[1]", "wR2-Zp-0Kx.configuration.title"}) {
    EXPECT_TRUE(IsInterfaceBuilderKey(key)) << key;
  }
  for (const char* key : {"Lower", "1tx-W0-xDw", "1tx-W0-xDw.", "1tx-W0-xD.title",
                          "1tx_W0-xDw.title", "1tx-W0-xDw.title text", "1tx-W0-xDw.0x"}) {
    EXPECT_FALSE(IsInterfaceBuilderKey(key)) << key;
  }
}

TEST(InterfaceBuilderTest, TextsOfTheObjectsAskedFor) {
  const struct {
    const char* document;
    const char* key;
    const char* text;  // null: the document gives none
  } cases[] = {
      {kStoryboard, "Kd2-lm-3Qa.text", "Welcome back"},
      {kStoryboard, "Kd2-lm-3Qa.accessibilityLabel", "Greeting"},
      {kStoryboard, "Kd2-lm-3Qa.accessibilityHint", "Says hello"},
      {kStoryboard, "xQ4-7b-Lmn.normalTitle", "Sign in"},
      {kStoryboard, "xQ4-7b-Lmn.highlightedTitle", "Signing in…"},
      {kStoryboard, "wR2-Zp-0Kx.normalTitle", "Two\nlines"},
      {kStoryboard, "wR2-Zp-0Kx.configuration.title", "Continue"},
      {kStoryboard, "aB1-cD-eF2.placeholder", "Email & phone"},
      {kStoryboard, "pQ7-Zc-x9e.segmentTitles[0]", "Day"},
      {kStoryboard, "pQ7-Zc-x9e.segmentTitles[1]", "Week"},
      {kStoryboard, "tV3-ab-9Zz.text", "Line one\nLine two"},
      {kStoryboard, "nI5-Rt-Q2w.title", "Settings"},
      {kXib, "1tx-W0-xDw.title", "Lower"},
      {kXib, "Q8h-zT-3gp.title", "Format"},
      {kXib, "tT8-uu-1Ab.ibShadowedToolTip", "Close the window"},
      {kXib, "cE1-2b-Xy9.title", "Close"},
      {kStoryboard, "Kd2-lm-3Qa.title", nullptr},
      {kStoryboard, "pQ7-Zc-x9e.segmentTitles[2]", nullptr},
      {kStoryboard, "zzz-zz-zzz.text", nullptr},
      {kXib, "xQ4-7b-Lmn.normalTitle", nullptr},
  };
  for (const auto& c : cases) {
    auto texts = InterfaceBuilderTexts(c.document, {c.key});
    ASSERT_TRUE(texts.has_value()) << texts.error().Text();
    auto it = texts->find(c.key);
    if (c.text == nullptr) {
      EXPECT_EQ(it, texts->end()) << c.key;
    } else {
      ASSERT_NE(it, texts->end()) << c.key;
      EXPECT_EQ(it->second, c.text) << c.key;
    }
  }
  auto broken = InterfaceBuilderTexts("<document>\n<objects>\n</document>", {"1tx-W0-xDw.title"});
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().Text(), "line 3: invalid XML: mismatched tag");
}

TEST(InterfaceBuilderTest, TheDocumentOfACatalogStandsBesideItOrInItsBaseFolder) {
  const struct {
    const char* catalog;
    const char* document;
  } cases[] = {
      {"App/Main.xcstrings", "App/Main.storyboard"},
      {"App/Main.xcstrings", "App/Base.lproj/Main.storyboard"},
      {"App/Base.lproj/Main.xcstrings", "App/Base.lproj/Main.storyboard"},
      {"App/Strings/Main.xcstrings", "App/Base.lproj/Main.storyboard"},
      {"App/MainMenu.xcstrings", "App/en.lproj/MainMenu.xib"},
  };
  for (const auto& c : cases) {
    test_util::TempDir dir;
    const std::string document = dir.Write(c.document, kStoryboard);
    EXPECT_EQ(FindInterfaceBuilderDocument(dir.Path(c.catalog), "en"), document) << c.catalog;
    EXPECT_EQ(FindInterfaceBuilderDocument(dir.Path("App/Other.xcstrings"), "en"), "");
  }
}

}  // namespace
}  // namespace velkorin::frameworks::apple

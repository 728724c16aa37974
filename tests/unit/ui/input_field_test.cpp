/*
 * Drives a text input field in a headless engine and checks its text, caret, selection, focus and
 * change events. The fixture builds the field with its text and placeholder children and logs each
 * reported value in a shared list. Some tests call the field's editing methods directly, which
 * need it activated first. Others inject a click, text or a key and run a frame, so the input
 * takes the event system's path to the focused field.
 */
#include <string>
#include <vector>

#include "ui_fixture.h"

namespace {

class InputFieldTest : public UiTest {
 protected:
  InputFieldTest() {
    GameObject& go = Box("OnlineCreateInputField", {100, 100, 400, 60});
    go.AddComponent<Image>();
    field = &go.AddComponent<InputField>();
    GameObject& t = Box("Text", {0, 0, 400, 60}, &go.transform());
    text = &t.AddComponent<Text>();
    text->alignment = TextAnchor::MiddleLeft;
    field->textComponent = text;
    GameObject& p = Box("Placeholder", {0, 0, 400, 60}, &go.transform());
    placeholder = &p;
    field->placeholder = &p.AddComponent<Text>();
    field->onValueChanged.Add([this](const std::string& s) { changes.push_back(s); });
    Frame();
  }
  InputField* field = nullptr;
  Text* text = nullptr;
  GameObject* placeholder = nullptr;
  std::vector<std::string> changes;
};

// The room-name rule: letters (Latin and Cyrillic), digits and a few signs.
char32_t RoomNameRule(const std::string&, int, char32_t c) {
  // The two Cyrillic ranges follow code point order, where ё and Ё lie outside а–я and А–Я, so
  // this rule refuses them.
  const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  (c >= U'а' && c <= U'я') || (c >= U'А' && c <= U'Я') || c == ' ' || c == '_';
  return ok ? c : U'\0';
}

TEST_F(InputFieldTest, ValidatorSeesEachCharacterAndNullRefusesIt) {
  // Each call is kept with its own copy of the text, so the checks can look at the state before
  // each character went in.
  struct Seen {
    std::string text;
    int index;
    char32_t c;
  };
  std::vector<Seen> seen;
  field->onValidateInput = [&](const std::string& t, int i, char32_t c) {
    seen.push_back({t, i, c});
    return RoomNameRule(t, i, c);
  };
  field->ActivateInputField();
  // The refused # does not move the insertion point: a is offered at 0, b at 1, # at 2, Я again at
  // 2 and 1 at 3.
  field->Type("ab#Я1");
  EXPECT_EQ(field->text(), "abЯ1");
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[2].text, "ab");
  EXPECT_EQ(seen[2].index, 2);
  EXPECT_EQ(seen[2].c, U'#');
  EXPECT_EQ(seen[4].index, 3);                             // characters, not bytes: Я is one
  EXPECT_EQ(changes, (std::vector<std::string>{"abЯ1"}));  // one change per typed chunk

  // A validator may also replace the character.
  field->onValidateInput = [](const std::string&, int, char32_t c) { return c == '-' ? U'_' : c; };
  field->Type("-");
  EXPECT_EQ(field->text(), "abЯ1_");

  // Over a selection the validator judges the text the selection leaves; a refusal
  // keeps the selection.
  seen.clear();
  field->onValidateInput = [&](const std::string& t, int i, char32_t c) {
    seen.push_back({t, i, c});
    return RoomNameRule(t, i, c);
  };
  field->SetCaret(1);
  field->SetCaret(3, true);  // "bЯ"
  field->Type("#");
  EXPECT_EQ(field->text(), "abЯ1_");
  EXPECT_EQ(field->selectedText(), "bЯ");
  field->Type("z");
  EXPECT_EQ(field->text(), "az1_");
  ASSERT_EQ(seen.size(), 2u);
  // The selected "bЯ" is already taken out of "abЯ1_" in what the validator sees, and the index is
  // where the selection began.
  EXPECT_EQ(seen[1].text, "a1_");
  EXPECT_EQ(seen[1].index, 1);
}

TEST_F(InputFieldTest, CaretAndSelectionEditWhereTheyAre) {
  field->ActivateInputField();
  field->Type("hello");
  field->SetCaret(2);
  field->Type("XY");
  EXPECT_EQ(field->text(), "heXYllo");
  EXPECT_EQ(field->caretPosition(), 4);
  field->SetCaret(1);
  // Positions lie between characters, so 1 to 4 in "heXYllo" covers e, X and Y.
  field->SetCaret(4, true);
  EXPECT_EQ(field->selectedText(), "eXY");
  field->Type("и");  // replaces the selection
  EXPECT_EQ(field->text(), "hиllo");
  field->Backspace();
  EXPECT_EQ(field->text(), "hllo");
  field->DeleteForward();
  EXPECT_EQ(field->text(), "hlo");
  field->SelectAll();
  field->Backspace();
  EXPECT_EQ(field->text(), "");
  EXPECT_TRUE(placeholder->activeSelf());
}

TEST_F(InputFieldTest, TypedTextArrivesThroughTheEventSystemWhileFocused) {
  UiInput::InjectText("lost");  // nothing focused yet
  Frame();
  // The point is inside the field's box, which spans 100 to 500 across and 100 to 160 up.
  Click({300, 130});
  ASSERT_TRUE(field->isFocused());
  EXPECT_EQ(UiInput::focusedField(), field);
  UiInput::InjectText("Комната 7");
  Frame();
  EXPECT_EQ(field->text(), "Комната 7");
  EXPECT_EQ(text->text, "Комната 7");
  EXPECT_FALSE(placeholder->activeSelf());
  InputState::InjectKey(KeyCode::Backspace, true);
  Frame();
  InputState::InjectKey(KeyCode::Backspace, false);
  EXPECT_EQ(field->text(), "Комната ");

  std::string ended;
  // Added before the click elsewhere, because that click's frames are what raise the event.
  field->onEndEdit.Add([&](const std::string& s) { ended = s; });
  Click({1000, 600});  // elsewhere: editing ends
  EXPECT_FALSE(field->isFocused());
  EXPECT_EQ(ended, "Комната ");
  UiInput::InjectText("x");
  Frame();
  EXPECT_EQ(field->text(), "Комната ");
}

TEST_F(InputFieldTest, LimitsAndInteractableGuardTyping) {
  field->characterLimit = 4;
  field->ActivateInputField();
  field->Type("abcdef");
  EXPECT_EQ(field->text(), "abcd");
  field->SetText("абвгдеж");
  // The limit counts characters: these four take eight bytes in UTF-8.
  EXPECT_EQ(field->text(), "абвг");

  field->interactable = false;
  field->Type("zz");
  field->Backspace();
  EXPECT_EQ(field->text(), "абвг");
  field->DeactivateInputField();
  Click({300, 130});
  EXPECT_FALSE(field->isFocused());

  changes.clear();
  field->SetTextWithoutNotify("x");
  // The text is already "x", so setting it again is no change and reports nothing.
  field->SetText("x");
  EXPECT_TRUE(changes.empty());
}

}  // namespace

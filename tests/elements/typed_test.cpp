/*
 * Tests how ClassifyTyped sorts typed user text into user, command or task kinds with cleaned
 * text. Skill documents, stopped-task noise, teammate messages, reminder-only text and empty input
 * all give kNone with empty text. Bash output stays user text with its tags, and colour escapes
 * are removed.
 */
#include <gtest/gtest.h>

#include "elements/elements.h"

namespace {

using elements::TypedKind;

// A task notification keeps its raw text, while a command is rebuilt as name plus trimmed args.
TEST(TypedTest, ClassifyTyped) {
  struct {
    const char* in;
    TypedKind kind;
    const char* text;
  } cases[] = {
      {"  Fix the parser \n", TypedKind::kUser, "Fix the parser"},
      {"<command-name>/review</command-name><command-args> 42 </command-args>", TypedKind::kCommand,
       "/review 42"},
      {"Base directory for this skill: /s\nbody", TypedKind::kNone, ""},
      {"<task-notification><status>completed</status></task-notification>", TypedKind::kTask,
       "<task-notification><status>completed</status></task-notification>"},
      {"<task-notification><status>stopped</status></task-notification>", TypedKind::kNone, ""},
      {"<teammate-message from=\"a\">hi</teammate-message>", TypedKind::kNone, ""},
      {"<system-reminder>only a reminder</system-reminder>", TypedKind::kNone, ""},
      {"", TypedKind::kNone, ""},
      {"<bash-stdout>out</bash-stdout>", TypedKind::kUser, "<bash-stdout>out</bash-stdout>"},
      {"\x1b[31mred\x1b[0m", TypedKind::kUser, "red"},
  };
  for (const auto& c : cases) {
    elements::TypedText got = elements::ClassifyTyped(c.in);
    EXPECT_EQ(got.kind, c.kind) << c.in;
    EXPECT_EQ(got.text, c.text) << c.in;
  }
}

}  // namespace

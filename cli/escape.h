#pragma once
// Text from outside (a file name, an option's value) made safe to print: a name cannot forge
// lines of a report, move the cursor or change the terminal's colours. UTF-8 characters stay as
// they are; everything else is shown by its bytes:
//   line feed \n, tab \t, carriage return \r, a backslash \\ (so that an escape is never
//   ambiguous), another control character or a byte that is no UTF-8 \xNN (\x1b, \xff), and a
//   C1 control character (U+0080 to U+009F, which some terminals obey) by its two bytes.
// On Windows the backslash is the folder separator and is shown as it is (C:\out\a.wav): there
// no file name holds a control character, so what is escaped is invalid text, which the
// separator's being left alone does not make ambiguous in practice.

#include <string>
#include <string_view>

namespace quenby::cli {

// `alsoEscaped`: characters (ASCII) that the context needs escaped too, each as backslash and
// the character (a quote inside quotes: \").
std::string EscapedText(std::string_view text, std::string_view alsoEscaped = {});

}  // namespace quenby::cli

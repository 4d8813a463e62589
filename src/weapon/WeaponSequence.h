#pragma once

#include "ini/ProfileFile.h"

#include <QString>
#include <array>
#include <functional>
#include <optional>

// The new-weapon prompt sequence: eleven steps, each yielding the value of one
// key of a weapon's [Good] record in weapon_good.ini. Ten values are asked in
// a modal prompt, `category` is always "equipment". Each value is written the
// moment it is given, so a run stopped half-way keeps what it wrote.
namespace weapon {

// Where a step's prompt title comes from.
enum class TitleSource { MainWindowName, Text };

struct Step {
    const char *key;
    const char *promptText; // nullptr: no prompt, the value is fixedValue
    TitleSource titleSource;
    const char *title;      // with TitleSource::Text; "" is an empty title
    const char *fixedValue;
};

const std::array<Step, 11> &steps();

// A modal text prompt. Returns the field's text on OK (possibly empty) and
// nullopt on Cancel or close: the two have different effects on the file.
class Prompt {
public:
    virtual ~Prompt() = default;
    virtual std::optional<QString> getText(const QString &promptText, const QString &title) = 0;
};

// A yes-or-no question in a message box, No being the default answer; a
// Notice only tells, with OK alone, and returns true.
class Question {
public:
    enum class Kind { Warning, Confirmation, Notice };
    virtual ~Question() = default;
    virtual bool ask(Kind kind, const QString &text) = 0;
};

// An answer pasted with line breaks would add lines, even whole sections, to
// the game's file: each CR, LF or CRLF becomes one space.
QString flattenLineBreaks(QString answer);

struct RunResult {
    std::optional<ini::ProfileError> error; // the first failed write; the run stopped there
    int recordOccurrence = -1; // which [Good] section of the file the run wrote, from 0; -1 if none
    bool declined = false; // the user answered No to a question or chose no file; the run stopped there
};

class WeaponSequence {
public:
    // `targetFile` is asked for the file's path before every write, and
    // gives none when the user chose no file: the run then ends there as
    // after a No (see TargetFile); `lockWait` says how a write waits while
    // another program holds the folder's lock.
    WeaponSequence(Prompt &prompt, Question &question, std::function<std::optional<QString>()> targetFile,
                   ini::LockWait lockWait = {});

    // Runs all steps. The first value given appends a new [Good] section at the
    // end of the file, so every run makes a record of its own and never touches
    // the records already there; later steps write into that section, and a
    // cancelled step removes its key from it. The section is found again by
    // what the run wrote into it, so a record that another program moved is
    // followed, and one that it removed or copied ends the run with an error
    // rather than a write into somebody else's record. A failed write ends
    // the run. A nickname that a good of the file already has is written only
    // when the user says so: the game keeps one good for each nickname. A
    // file in the game's binary form is converted to text first, if the user
    // agrees; the original is kept beside it, under the next free name if
    // another program took the one the question named, which the user is then
    // told. A write that fails after the record was started says where the
    // unfinished record is. A read that cannot be made (its lock wait ran out
    // or was given up) ends the run before its write; each step waits for
    // the file's lock once at most. What a read or write found and left
    // alone (a journal it could not trust) is told as a notice.
    RunResult run(const QString &mainWindowName);

private:
    std::optional<ini::ProfileError> confirmNickname(const ini::ProfileFile &file, const QString &nickname,
                                                     bool &declined);
    void tell(const QStringList &notices);
    std::optional<ini::ProfileError> offerConversion(const ini::ProfileFile &file, bool &declined);

    Prompt &m_prompt;
    Question &m_question;
    std::function<std::optional<QString>()> m_targetFile;
    ini::LockWait m_lockWait;
};

} // namespace weapon

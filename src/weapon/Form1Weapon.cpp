// Form1's "New Weapon" handler.
#include "app/Form1.h"
#include "app/ModFolder.h"
#include "weapon/InputDialogFileChoice.h"
#include "weapon/InputDialogPrompt.h"
#include "weapon/LockWaitBox.h"
#include "weapon/MessageBoxQuestion.h"
#include "weapon/TargetFile.h"
#include "weapon/WeaponSequence.h"

#include <QMessageBox>

// The sequence reports only errors; a run the user declined or cancelled ends here silently.
void Form1::Command1_Click()
{
    weapon::InputDialogPrompt prompt(this);
    weapon::MessageBoxQuestion question(this);
    weapon::LockWaitBox lockWaitBox(this);
    weapon::InputDialogFileChoice choice(this);
    // Both lambdas capture `name` by reference, which stays valid because it outlives `target` in
    // this function.
    const QString name = QStringLiteral("weapon_good.ini");
    weapon::TargetFile target(choice, [&name] { return app::modFileSpellings(name); },
                              [&name] { return app::modFile(name); });
    // std::ref makes the sequence call this very target, so the spelling chosen at the first write
    // holds for the whole run.
    weapon::WeaponSequence sequence(prompt, question, std::ref(target), lockWaitBox.lockWait());
    // The window's object name becomes the title of the nickname prompt.
    const weapon::RunResult result = sequence.run(objectName());
    if (result.error)
        QMessageBox::critical(this, tr("Quorvik"), result.error->message());
}

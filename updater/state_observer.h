// Lets a test or a diagnostic tool see every state as SetState enters it, on the thread that
// enters it, before the state's action runs.
#pragma once

class UpdateMainForm;

using StateObserver = void (*)(UpdateMainForm& form, int state);

// Null removes the observer.
void SetStateObserver(StateObserver observer);

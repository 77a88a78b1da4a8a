// The order in which the program's own static objects are made, all of them
// before wWinMain runs. Each object registers its exit work as it is made, and
// exit runs that work in the reverse order: the facade instance is released
// first, then the volume-encryption library is freed, then the shown text.
//
// Objects in different files would otherwise be made in an order that follows
// the link line. GCC and Clang make an object with a lower init_priority
// earlier, and all of these before any object that carries none; the values
// sit at the top of the usable range, just below the default of 65535.
#pragma once

namespace startup {

enum Step : int {
    InitEditXStep = 65001,
    InitEditYStep,
    InitCopyXStep,
    InitCopyYStep,
    InitExitXStep,
    InitExitYStep,
    // Registers DestroyMachineIdText; MachineIdText itself is defined first
    // at this step, so its own destructor runs after that function.
    InitMachineIdTextStep,
    // Loads the volume-encryption library, registers FreeFveApi.
    InitFveApiStep,
    // Makes WinApiInstance, whose release is then registered last of all.
    CreateWinApiInstanceStep,
};

// Runs a start-up function when it is made; init_priority takes only objects
// of class type.
struct StaticInitialiser {
    template <typename Init>
    explicit StaticInitialiser(Init init)
    {
        init();
    }
};

}  // namespace startup

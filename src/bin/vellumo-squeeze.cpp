// vellumo-squeeze FILE…: smaller PDFs of the files, beside them or in their place.
#include "app/action/ActionProgram.h"
#include "app/action/SqueezeActionRequestHandler.h"

int main(int argc, char** argv) {
    return vellumo::ActionProgram::run(argc, argv, {"vellumo-squeeze", "Makes PDF files and images smaller, in the squeeze mode chosen in Vellumo.", ".min.pdf", true, [] {
        return std::make_shared<vellumo::SqueezeActionRequestHandler>();
    }, "Squeeze"});
}

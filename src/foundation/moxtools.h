#pragma once
// Text, number, XML-element and file helpers shared by the file formats, the model and the writers.
// Texts are UTF-8 std::string throughout the engine.
#include "foundation/MoxFiles.h"
#include "foundation/MoxNumbers.h"
#include "foundation/MoxText.h"
#include "foundation/MoxUtf8.h"
#include "foundation/MoxXmlText.h"

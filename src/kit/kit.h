// The window toolkit's public interface in one include.
#pragma once

#include "base/callback.h"
#include "base/framework_thread.h"
#include "base/thread_manager.h"
#include "kit/box.h"
#include "kit/control.h"
#include "kit/dpi.h"
#include "kit/global_manager.h"
#include "kit/image_description.h"
#include "kit/label.h"
#include "kit/skin_builder.h"
#include "kit/window.h"

/*
 * Sets up composition tests around one layer list on a 400 × 300 in-memory background, with a
 * recording notifier and request sink installed through HookScope, a test layer factory and a test
 * setup record reader. The helpers add named 20 × 10 layers, read back the stacking order and
 * capture the written record.
 */
#pragma once

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

// A composition on a 400 × 300 background with test layers.
class LayerListTest : public ::testing::Test {
protected:
    // The notifier and requests members are declared before hooks, so both already exist when
    // hooks is built from their addresses.
    LayerListTest() : hooks(&notifier, &requests) {
        auto bg = memoryBackground(400, 300);
        list.setBackground(bg.get());
        list.setLayerFactory(&factory);
        list.setSetupRecordIO(&setup);
    }

    // Adds a 20 × 10 layer anchored at (x, y) and named.
    Layer* add(const std::string& name, int x, int y) {
        auto layer = std::make_unique<TestLayer>(20, 10);
        layer->setView(&list);
        layer->setPosition(x, y);
        layer->setName(name);
        return list.addLayer(std::move(layer));
    }

    // Joins the names from place 1, the lowest layer above the background, up to the top layer,
    // with commas between them; a place with no name shows as ?.
    std::string order() const {
        std::string s;
        for (int place = 1; place <= list.getCount(); ++place)
            s += list.getNameAt(place).value_or("?") + (place < list.getCount() ? "," : "");
        return s;
    }

    std::string recordText() {
        std::ostringstream out;
        list.writeRecord(out);
        return out.str();
    }

    RecordingNotifier notifier;
    RecordingRequests requests;
    HookScope hooks;
    TestLayerFactory factory;
    TestSetup setup;
    LayerList list;
};

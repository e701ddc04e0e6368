// Test support the fixture's includes point at.

// Fixtures are added here as the suites need them.

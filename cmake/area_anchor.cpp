// Keeps an area library valid while its folders are still empty.

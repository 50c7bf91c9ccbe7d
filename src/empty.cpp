// Placeholder translation unit for folders that hold no source yet.
